/*
 * Connects the widgets of the acquisition page to a RunController, which decides what a run does.
 * Run controls go through press() and timers through fire(): both copy the fields into the
 * controller's RunPage, let the controller act, copy fields back and restart the timers from its
 * due times. In the other direction the controller calls the view methods, which set labels,
 * pictures and enabled states. State shared with the rest of the screen goes through screen_, and
 * onChanged announces it. The report panel works apart from this: generate() gathers its own
 * request and runs under guard_ without touching the timers.
 */
#include "acquisition/qt/run_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "acquisition/run/report_generate.h"
#include "platform/qt/accessible_names.h"
#include "platform/qt/click_label.h"
#include "store/acquisition_store.h"
#include "util/datetime.h"

namespace nd::acquisition {

namespace {

// Qt reads and writes std::string as UTF-8 in these two helpers, so a letter such as é is one
// QString character but two bytes in the std::string.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

} // namespace

// The parent owns the button and deletes it, so callers may drop the pointer once the button is
// connected and placed.
QPushButton* RunPageWidget::button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

RunPageWidget::RunPageWidget(AcquisitionScreen& screen, Services services,
                             std::function<void(const std::function<void()>&)> guard,
                             QWidget* parent)
    : QWidget(parent), screen_(screen), services_(services), guard_(std::move(guard)),
      device_(screen, services.processes) {
    setObjectName("frm_acquisition_page");
    // The controller gets this page as its view before the widgets exist. The view methods use
    // those widgets, so nothing may drive the controller until the build methods below have run.
    run_ = std::make_unique<RunController>(
        RunServices{services.clock, services.dialogs, services.processes, device_, *this,
                    screen.device().app(), screen.installFolder()});
    run_->setTrailCanvas(this);
    // This callback goes straight to the controller, without the copying of fields and the timer
    // restart that press() adds.
    screen_.onStopRun = [this] { run_->stopRun(); };

    auto* v = new QVBoxLayout(this);
    v->addLayout(buildBackRow());
    v->addWidget(buildRunPanel());
    // Plate names (the station list) and the live results, switched by their ">" buttons.
    v->addWidget(buildPlatesPanel(), 1);
    v->addWidget(buildLiveResultsPanel(), 1);
    v->addWidget(buildAcquisitionList());
    v->addWidget(buildReportPanel());
    buildTimers();

    for (QLabel* picture : {picProgress_, picResults_, picHistogram_})
        platform::NamePicture(picture);
    // The cycle fields show only with the cycle box checked.
    for (QWidget* w : std::initializer_list<QWidget*>{lblNcycle_, txtNcycle_, lblMcycle_,
                                                      txtMcycle_, chkOnlyImg_, lblEstimate_}) {
        w->hide();
    }
    // A lapse of 0 gives an empty white bar, since DrawProgress() fills nothing without a positive
    // lapse.
    picProgress_->setPixmap(QPixmap::fromImage(DrawProgress(QSize(300, 16), 0, 0)));
}

RunPageWidget::~RunPageWidget() {
    // The callback captures this page, so it has to go before the page does. The screen is held by
    // reference and must therefore outlive the page.
    screen_.onStopRun = nullptr;
}

// "< Back" to the preview page, unless a run holds the page.
QHBoxLayout* RunPageWidget::buildBackRow() {
    auto* top = new QHBoxLayout();
    back_ = new platform::ClickLabel("< Back", this, [this] {
        press([&] {
            if (run_->pageBack()) {
                screen_.backToPreviewPage();
            }
        });
    });
    back_->setObjectName("lbl_back2");
    back_->setStyleSheet("color: #1a4fa0; text-decoration: underline;");
    top->addWidget(back_);
    top->addStretch(1);
    return top;
}

// Start/Stop over the lapse and cycle fields, the run's status and "Report".
QGroupBox* RunPageWidget::buildRunPanel() {
    auto* runBox = new QGroupBox("Acquisition", this);
    runBox->setObjectName("frm_run");
    auto* g = new QGridLayout(runBox);
    cmdPlay_ = button("cmdPlay", "Start", runBox);
    cmdPlay_->setMinimumHeight(40);
    QObject::connect(cmdPlay_, &QPushButton::clicked, this,
                     [this] { press([&] { run_->pressPlay(); }); });
    g->addWidget(cmdPlay_, 0, 0, 1, 2);
    addLapseAndCycleFields(runBox, g);
    addRunStatus(runBox, g);
    return runBox;
}

// Rows 1 to 4 of the run panel: the lapse, "Cycle" and "RToff", cycles and period.
void RunPageWidget::addLapseAndCycleFields(QGroupBox* runBox, QGridLayout* g) {
    g->addWidget(new QLabel("Lapse (min)", runBox), 1, 0);
    txtLapse_ = new QComboBox(runBox);
    txtLapse_->setObjectName("txtlapse");
    txtLapse_->setEditable(true);
    txtLapse_->addItems({"5", "4", "3", "2", "1"});
    // Connected after the choices are filled in, which is no edit of the lapse.
    QObject::connect(txtLapse_, &QComboBox::currentTextChanged, this, [this] {
        // chkCycle_ is created further down, so a text change during the filling above would have
        // reached a box that does not exist yet. Without "Cycle" a new lapse is simply picked up
        // by takeFields() at the next press or tick.
        if (chkCycle_->isChecked()) {
            press([&] { run_->lapseLostFocus(); });
        }
    });
    g->addWidget(txtLapse_, 1, 1);
    chkCycle_ = new QCheckBox("Cycle", runBox);
    chkCycle_->setObjectName("chk_cycle");
    // clicked, unlike toggled, is not emitted by setChecked(), so setting this box from code would
    // not reach cycleChecked().
    QObject::connect(chkCycle_, &QCheckBox::clicked, this,
                     [this](bool on) { press([&] { run_->cycleChecked(on); }); });
    g->addWidget(chkCycle_, 2, 0);
    chkOnlyImg_ = new QCheckBox("RToff", runBox);
    chkOnlyImg_->setObjectName("chk_onlyimg");
    chkOnlyImg_->setToolTip("only image recording. Without RT processing");
    g->addWidget(chkOnlyImg_, 2, 1);
    lblNcycle_ = new QLabel("Cycles", runBox);
    lblNcycle_->setObjectName("lbl_ncycle");
    txtNcycle_ = new QLineEdit("2", runBox);
    txtNcycle_->setObjectName("txt_ncycle");
    // editingFinished comes with Return or the loss of focus, so cyclesLostFocus() does not run at
    // every keystroke. A tick in between still copies the text as it stands.
    QObject::connect(txtNcycle_, &QLineEdit::editingFinished, this,
                     [this] { press([&] { run_->cyclesLostFocus(); }); });
    lblMcycle_ = new QLabel("Period (min)", runBox);
    lblMcycle_->setObjectName("lbl_mcycle");
    txtMcycle_ = new QLineEdit("45", runBox);
    txtMcycle_->setObjectName("txt_mcycle");
    QObject::connect(txtMcycle_, &QLineEdit::editingFinished, this,
                     [this] { press([&] { run_->periodLostFocus(); }); });
    g->addWidget(lblNcycle_, 3, 0);
    g->addWidget(txtNcycle_, 3, 1);
    g->addWidget(lblMcycle_, 4, 0);
    g->addWidget(txtMcycle_, 4, 1);
}

// Rows 5 to 8 of the run panel: the estimate, the time, the progress bar and "Report".
void RunPageWidget::addRunStatus(QGroupBox* runBox, QGridLayout* g) {
    lblEstimate_ = new QLabel(runBox);
    lblEstimate_->setObjectName("lbl_stimated");
    lblEstimate_->setWordWrap(true);
    g->addWidget(lblEstimate_, 5, 0, 1, 2);
    lblTime_ = new QLabel("00:00", runBox);
    lblTime_->setObjectName("lbl_time");
    lblTime_->setStyleSheet("font-size: 18pt;");
    g->addWidget(lblTime_, 6, 0);
    chkLight_ = new QCheckBox("Light stimulus", runBox);
    chkLight_->setObjectName("chk_light");
    chkLight_->hide();
    g->addWidget(chkLight_, 6, 1);
    picProgress_ = new QLabel(runBox);
    picProgress_->setObjectName("pic_progress");
    picProgress_->setFixedHeight(18);
    picProgress_->setFrameShape(QFrame::Box);
    // The bar is drawn at a fixed 300 x 16 pixels and stretched to the label, so the drawing need
    // not follow the layout.
    picProgress_->setScaledContents(true);
    g->addWidget(picProgress_, 7, 0, 1, 2);
    cmdReport_ = button("cmdreport", "Report", runBox);
    // The button stays disabled until controlsChanged() passes on the controller's reportButton
    // flag.
    cmdReport_->setEnabled(false);
    QObject::connect(cmdReport_, &QPushButton::clicked, this, [this] { toggleReport(); });
    g->addWidget(cmdReport_, 8, 0, 1, 2);
}

// The station list, named and chosen here; ">" turns to the live results.
QGroupBox* RunPageWidget::buildPlatesPanel() {
    plates_ = new QGroupBox("Plate names", this);
    plates_->setObjectName("frm_plates");
    auto* pl = new QVBoxLayout(plates_);
    listStation_ = new QListWidget(plates_);
    listStation_->setObjectName("List_station");
    listStation_->setSelectionMode(QAbstractItemView::MultiSelection);
    listStation_->setContextMenuPolicy(Qt::CustomContextMenu);
    pl->addWidget(listStation_);
    auto* toResults = button("cmd_plates_next", ">", plates_);
    pl->addWidget(toResults, 0, Qt::AlignRight);
    // This switches the two panels directly and leaves the controller's flags alone, so the next
    // arrangePanels() may turn them back.
    QObject::connect(toResults, &QPushButton::clicked, this, [this] {
        results_->show();
        plates_->hide();
    });
    return plates_;
}

// The recording station's plate outline and tracks, its counts and speed histogram;
// hidden until ">" on the plate names; its own ">" turns back.
QGroupBox* RunPageWidget::buildLiveResultsPanel() {
    results_ = new QGroupBox("Results", this);
    results_->setObjectName("frm_results_live");
    auto* rl = new QGridLayout(results_);
    picResults_ = new QLabel(results_);
    picResults_->setObjectName("pic_results");
    // The live picture is drawn at the size of this label. 200 / 1600 and 150 / 1200 are both
    // 0.125, so the plate outline stays a circle; a size that is not 4:3 would squash it.
    picResults_->setFixedSize(200, 150);
    picResults_->setFrameShape(QFrame::Box);
    rl->addWidget(picResults_, 0, 0, 4, 1);
    labelFrame_ = new QLabel(results_);
    labelFrame_->setObjectName("label_frame");
    rl->addWidget(labelFrame_, 0, 1);
    lblParticle_ = new QLabel(results_);
    lblParticle_->setObjectName("lbl_particle");
    lblParticle_->setStyleSheet("font-size: 16pt;");
    rl->addWidget(lblParticle_, 1, 1);
    lblDistance_ = new QLabel(results_);
    lblDistance_->setObjectName("lbl_distance");
    rl->addWidget(lblDistance_, 2, 1);
    lblSpeed_ = new QLabel(results_);
    lblSpeed_->setObjectName("lbl_speed");
    rl->addWidget(lblSpeed_, 3, 1);
    auto* histoLabel = new QLabel("Speed Histogram", results_);
    histoLabel->setObjectName("Label_histo");
    rl->addWidget(histoLabel, 4, 0, 1, 2);
    picHistogram_ = new QLabel(results_);
    picHistogram_->setObjectName("Picture3");
    picHistogram_->setFixedHeight(90);
    picHistogram_->setMinimumWidth(200);
    rl->addWidget(picHistogram_, 5, 0, 1, 2);
    auto* toPlates = button("cmd_results_next", ">", results_);
    rl->addWidget(toPlates, 6, 1, Qt::AlignRight);
    // The last station judged, when its training does not fit its animals; it stays while
    // the next station records.
    fitWarning_ = new QLabel(results_);
    fitWarning_->setObjectName("lbl_fit");
    fitWarning_->setWordWrap(true);
    fitWarning_->setStyleSheet("color: #b00000;");
    fitWarning_->hide();
    rl->addWidget(fitWarning_, 7, 0, 1, 2);
    QObject::connect(toPlates, &QPushButton::clicked, this, [this] {
        results_->hide();
        plates_->show();
        // On the way back the list is enabled only if no run is acquiring, whatever
        // controlsChanged() last set.
        listStation_->setEnabled(!run_->state().acquiring);
    });
    results_->hide();
    return results_;
}

// The acquisitions recorded so far: "Generate" reports the selected ones. The run
// controller says when it shows.
QListWidget* RunPageWidget::buildAcquisitionList() {
    listAcquisitions_ = new QListWidget(this);
    listAcquisitions_->setObjectName("List_acqusitions");
    listAcquisitions_->setSelectionMode(QAbstractItemView::MultiSelection);
    listAcquisitions_->setMaximumHeight(110);
    listAcquisitions_->hide();
    return listAcquisitions_;
}

// The report's bin and separator, the folder it goes to, "Generate" and "Cancel".
QGroupBox* RunPageWidget::buildReportPanel() {
    frameReport_ = new QGroupBox("Report", this);
    frameReport_->setObjectName("Frame_report");
    auto* fr = new QGridLayout(frameReport_);
    fr->addWidget(new QLabel("BIN_Size [min]", frameReport_), 0, 0);
    comboBin_ = new QComboBox(frameReport_);
    comboBin_->setObjectName("combo_bin");
    comboBin_->setEditable(true);
    comboBin_->addItems({"5", "1"});
    fr->addWidget(comboBin_, 0, 1);
    fr->addWidget(new QLabel("spacer", frameReport_), 1, 0);
    txtSpacer_ = new QLineEdit(";", frameReport_);
    txtSpacer_->setObjectName("txt_spacer");
    fr->addWidget(txtSpacer_, 1, 1);
    lblPath_ = new QLabel(frameReport_);
    lblPath_->setObjectName("lbl_path");
    lblPath_->setWordWrap(true);
    fr->addWidget(lblPath_, 2, 0, 1, 2);
    auto* generateButton = button("cmd_generate", "Generate", frameReport_);
    auto* cancel = button("cmd_cancelreport", "Cancel", frameReport_);
    QObject::connect(generateButton, &QPushButton::clicked, this, [this] { generate(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] {
        reportOpen_ = false;
        arrangePanels();
    });
    fr->addWidget(generateButton, 3, 0);
    fr->addWidget(cancel, 3, 1);
    frameReport_->hide();
    return frameReport_;
}

// The run controller's three timers; scheduleTimers() starts them as it asks.
void RunPageWidget::buildTimers() {
    timerAcq_ = new QTimer(this);
    timerAcq_->setObjectName("Timeracq");
    timerCycle_ = new QTimer(this);
    timerCycle_->setObjectName("Timer_cycle");
    timerPipeline_ = new QTimer(this);
    timerPipeline_->setObjectName("Timer_pipeline");
    for (QTimer* t : {timerAcq_, timerCycle_, timerPipeline_}) {
        // A single-shot timer stops after its timeout and runs again only when scheduleTimers()
        // starts it. All three lead to the same fire(), which is not told whose time ran out and
        // leaves that to the controller.
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, this, [this] { fire(); });
    }
}

void RunPageWidget::addMenuEntries(QMenu* config) {
    mnAutoconnect_ = config->addAction(Q(autoconnect_.caption()));
    mnAutoconnect_->setObjectName("mn_autoconnect");
    mnAutoconnect_->setCheckable(true);
    mnAutoconnect_->setChecked(autoconnect_.checked());
    // A checkable action has already flipped its own tick when triggered arrives. The tick is
    // therefore set again from autoconnect_, which holds the state that takeFields() passes on.
    // setChecked() does not emit triggered, so this does not call itself.
    QObject::connect(mnAutoconnect_, &QAction::triggered, this, [this] {
        device::ToggleAutoconnect(autoconnect_, services_.dialogs);
        mnAutoconnect_->setText(Q(autoconnect_.caption()));
        mnAutoconnect_->setChecked(autoconnect_.checked());
    });
}

// The controller sees the inputs as this copy, not the widgets, so a field changed since the last
// press or tick is unknown to it. Numbers go over as the text typed, without being parsed here.
void RunPageWidget::takeFields() {
    RunPage& page = run_->page();
    TakeScreenFields(screen_, page);
    page.lapseText = S(txtLapse_->currentText());
    page.cycle = chkCycle_->isChecked();
    page.cyclesText = S(txtNcycle_->text());
    page.periodText = S(txtMcycle_->text());
    page.rtOff = chkOnlyImg_->isChecked();
    page.autoconnect = autoconnect_.on;
    page.network = autoconnect_.networkName;
    // generate() can change this separator in the app settings; copying it here carries the change
    // over to the run.
    page.fieldSeparator = screen_.device().app().fieldSeparator;
}

// Writes back what the controller may have changed in its page during the action. The lapse and
// the cycle box are not written, so they stay as the user left them.
void RunPageWidget::showFields() {
    const RunPage& page = run_->page();
    // setText() moves the cursor to the end and drops the undo history. A text that already
    // matches is left alone, or each tick would disturb someone typing in the field.
    if (txtMcycle_->text() != Q(page.periodText)) {
        txtMcycle_->setText(Q(page.periodText));
    }
    if (txtNcycle_->text() != Q(page.cyclesText)) {
        txtNcycle_->setText(Q(page.cyclesText));
    }
    chkOnlyImg_->setChecked(page.rtOff);
    const bool cycle = page.cycle;
    chkCycle_->setText(cycle ? "Cycle time" : "Cycle");
    // lblEstimate_ is not in this list because controlsChanged() decides its visibility, which can
    // be on without "Cycle" too.
    for (QWidget* w : std::initializer_list<QWidget*>{lblNcycle_, txtNcycle_, lblMcycle_,
                                                      txtMcycle_, chkOnlyImg_}) {
        w->setVisible(cycle);
    }
    // The controller's project text replaces the screen's only during a run; when idle the screen
    // keeps its own.
    if (screen_.state().projectText != page.projectText && run_->state().acquiring) {
        screen_.state().projectText = page.projectText;
    }
    screen_.state().acquisitionRunning = run_->state().acquiring;
}

// The order matters. The fields go in first so that the action works from what the user sees, the
// page comes back afterwards, and the timers are set once the action has settled their due times.
// onChanged comes last, so listeners find the finished state. All of it runs inside guard_, so a
// failure in one step skips those after it.
void RunPageWidget::press(const std::function<void()>& action) {
    guard_([&] {
        takeFields();
        action();
        showFields();
        scheduleTimers();
        if (screen_.onChanged) {
            screen_.onChanged();
        }
    });
}

// Stops the run with the whole press() sequence, whereas the onStopRun callback calls the
// controller alone.
void RunPageWidget::stopRun() {
    press([this] { run_->stopRun(); });
}

void RunPageWidget::fire() {
    if (ticking_) {
        // A timer that fell due while a tick waits: the tick on the stack schedules every
        // timer again when it returns, so this one fires once then instead of restarting
        // at 0 ms in a busy loop for as long as the wait lasts.
        return;
    }
    // Set outside guard_ so that it also covers a wait inside the tick, when the event loop can
    // bring further timeouts here.
    ticking_ = true;
    guard_([&] {
        // A tick works from the fields as they are now ("RToff", the light level), not as
        // they were at the last press.
        takeFields();
        run_->fireDueTimers();
        showFields();
        screen_.state().acquisitionRunning = run_->state().acquiring;
        scheduleTimers();
        if (screen_.onChanged) {
            screen_.onChanged();
        }
    });
    ticking_ = false;
}

// Sets the Qt timers from the controller's absolute due times. With now at 10000, a timer due at
// 10500 starts with 500 ms, and one due at 9800 with 0, so it fires as soon as the event loop
// runs. Starting a timer that already runs replaces its old timeout, so repeated calls do not add
// up.
void RunPageWidget::scheduleTimers() {
    const long long now = services_.clock.nowMs();
    const std::pair<QTimer*, const RunTimer*> timers[] = {{timerAcq_, &run_->acqTimer()},
                                                          {timerCycle_, &run_->cycleTimer()},
                                                          {timerPipeline_, &run_->pollTimer()}};
    for (const auto& [qt, t] : timers) {
        if (t->enabled) {
            qt->start(static_cast<int>(std::max<long long>(0, t->dueMs - now)));
        } else {
            qt->stop();
        }
    }
}

// ---- RunView -----------------------------------------------------------------------

void RunPageWidget::buttonCaption(const std::string& caption) {
    cmdPlay_->setText(Q(caption));
    // repaint() draws at once instead of waiting for the event loop, so the new caption shows even
    // if the controller goes on working after this call.
    cmdPlay_->repaint();
}

void RunPageWidget::estimateLabel(const std::string& text) {
    lblEstimate_->setText(Q(text));
}

void RunPageWidget::timeLabel(const std::string& text) {
    lblTime_->setText(Q(text));
}

void RunPageWidget::frameLabel(const std::string& text) {
    labelFrame_->setText(Q(text));
}

void RunPageWidget::particleLabel(const std::string& text) {
    lblParticle_->setText(Q(text));
}

// The page has no message label of its own: the text goes into the screen state, and onChanged
// makes it known.
void RunPageWidget::message(const std::string& text, bool visible) {
    auto& s = screen_.state();
    s.messageText = text;
    s.messagesVisible = visible;
    if (screen_.onChanged) {
        screen_.onChanged();
    }
}

// Applies the controller's RunControls to this page and to widgets elsewhere in the window. It has
// to be called after each change of those flags, since the widgets do not watch them.
void RunPageWidget::controlsChanged() {
    const RunControls& c = run_->controls();
    auto& s = screen_.state();
    s.acquisitionRunning = run_->state().acquiring;
    for (int i = 0; i < 8; ++i) {
        // The first button needs only the controller's consent, the other seven also a homed
        // device: with homed false and stationButtons true, just index 0 is enabled.
        s.stationButtons[static_cast<size_t>(i)].enabled = c.stationButtons && (i == 0 || s.homed);
    }
    QWidget* window = this->window();
    // These widgets are not members of this page, so they are looked up by object name in the
    // whole window. One that is not found is skipped, which means that renaming it would silently
    // end its locking.
    for (const char* name : {"txt_project", "cmd_project"}) {
        if (auto* w = window->findChild<QWidget*>(name)) {
            w->setEnabled(c.projectControls);
        }
    }
    if (auto* w = window->findChild<QWidget*>("lbl_back")) {
        w->setEnabled(c.screenBack);
    }
    listStation_->setEnabled(c.stationList);
    txtLapse_->setEnabled(!c.lapseLocked);
    txtNcycle_->setEnabled(!c.cycleFieldsLocked);
    txtMcycle_->setEnabled(!c.cycleFieldsLocked);
    chkCycle_->setEnabled(c.cycleCheck);
    back_->setEnabled(c.pageBack);
    chkLight_->setEnabled(c.lightStimulus);
    cmdReport_->setEnabled(c.reportButton);
    // The flag can only close the report panel here; opening it is left to toggleReport().
    if (!c.reportFrameVisible) {
        reportOpen_ = false;
    }
    arrangePanels();
    // A checked cycle box keeps the estimate in view even when the controller does not ask for it.
    lblEstimate_->setVisible(c.estimateVisible || chkCycle_->isChecked());
    listAcquisitions_->setVisible(c.acquisitionListVisible);
}

void RunPageWidget::acquisitionsCleared() {
    listAcquisitions_->clear();
}

void RunPageWidget::acquisitionAdded(const std::string& folderName) {
    listAcquisitions_->addItem(Q(folderName));
}

// stationIndex counts from 0 and is shown from 1, so index 2 reads "Station 3: ...". An empty
// warning clears and hides the label.
void RunPageWidget::trainingFit(int stationIndex, const std::string& warning) {
    fitWarning_->setText(warning.empty()
                             ? QString()
                             : "Station " + QString::number(stationIndex + 1) + ": " + Q(warning));
    fitWarning_->setVisible(!warning.empty());
}

// Empties the small pictures and figures and takes the trails off the large preview. The fit
// warning is left alone, as it belongs to the station judged before.
void RunPageWidget::liveCleared() {
    lblParticle_->clear();
    labelFrame_->clear();
    lblDistance_->clear();
    lblSpeed_->clear();
    picResults_->clear();
    picHistogram_->clear();
    screen_.setLiveTrails({});
}

void RunPageWidget::livePrepared(double outlineRadius) {
    // Kept because liveUpdated() is not given the radius but draws the same outline at each
    // update.
    outlineRadius_ = outlineRadius;
    liveIsBlock_ = false;
    live_ = DrawLiveResults(picResults_->size(), run_->live(), outlineRadius_, liveSpots());
    picResults_->setPixmap(QPixmap::fromImage(live_));
    screen_.setLiveTrails({});
}

std::vector<std::pair<int, int>> RunPageWidget::liveSpots() const {
    // The spots as the preview shows them: with the assay on and its first layout chosen.
    const auto& s = screen_.state();
    // An empty result makes DrawLiveResults() leave out the red pixels, so no separate flag is
    // needed.
    if (!s.chemoOn || !s.hspotLayout || s.spotsPercent <= 0) {
        return {};
    }
    return SpotOutline(screen_.params().window(), s.spotsPercent);
}

// Redraws the whole small picture from the recording at each call, so nothing has to be erased
// from the last one.
void RunPageWidget::liveUpdated(const tracking::LiveRecording& rec) {
    live_ = DrawLiveResults(picResults_->size(), rec, outlineRadius_, liveSpots());
    picResults_->setPixmap(QPixmap::fromImage(live_));
    // The same trails over the station's frame on the large preview.
    screen_.setLiveTrails(LiveTrails(rec, 3));
    const auto& f = rec.figures;
    // Without motion the figures are blanked instead of keeping the values of an earlier update.
    lblDistance_->setText(f.hasMotion ? "Distance: " + Q(f.distanceText) + " mm" : QString());
    lblSpeed_->setText(f.hasMotion ? "Speed: " + Q(f.speedText) + " mm/s" : QString());
    picHistogram_->setPixmap(QPixmap::fromImage(DrawHistogram(picHistogram_->size(), f.histogram)));
}

void RunPageWidget::progress(long long elapsed, double lapseSeconds) {
    picProgress_->setPixmap(
        QPixmap::fromImage(DrawProgress(QSize(300, 16), elapsed, lapseSeconds)));
}

void RunPageWidget::previewChanged() {
    auto& s = screen_.state();
    s.preview = PreviewShown::Picture;
    // The preview may already be showing a picture, so the mode alone would not reveal a new one;
    // the counter changes with each call.
    ++s.previewVersion;
    if (screen_.onChanged) {
        screen_.onChanged();
    }
}

void RunPageWidget::blockPicture(const std::string& bmpPath) {
    QImage block(Q(bmpPath));
    // An image that cannot be loaded is null, and the previous picture then stays. scaled()
    // ignores the aspect ratio by default, so the block fills the label whatever its shape.
    if (!block.isNull()) {
        live_ = block.scaled(picResults_->size());
        picResults_->setPixmap(QPixmap::fromImage(live_));
    }
}

// Offers the whole lapse as the first bin size and "1" as the finer one. A lapse of "5" gives "5"
// and "1"; a lapse of "1" gives a single entry, not the same one twice.
void RunPageWidget::reportBinsReset(const std::string& lapseText) {
    comboBin_->clear();
    comboBin_->addItem(Q(lapseText));
    if (lapseText != "1") {
        comboBin_->addItem("1");
    }
    comboBin_->setCurrentIndex(0);
}

// Lets a timer change made by the controller in the middle of an action take effect at once,
// before press() or fire() schedules again.
void RunPageWidget::timersChanged() {
    scheduleTimers();
}

// ---- Report panel ------------------------------------------------------------------

void RunPageWidget::arrangePanels() {
    // The report panel takes the place of the plate names and results while it is open.
    const RunControls& c = run_->controls();
    // Exactly one of the three panels is shown. With the report closed, the results need
    // resultsVisible set and plateNamesVisible clear; every other combination, including neither
    // flag, gives the plate names.
    frameReport_->setVisible(reportOpen_);
    plates_->setVisible(!reportOpen_ && (c.plateNamesVisible || !c.resultsVisible));
    results_->setVisible(!reportOpen_ && c.resultsVisible && !c.plateNamesVisible);
}

// Acts as a switch: a second press closes the panel without generating. Opening fills in defaults
// that the user can still change, and overwrites what was typed there before.
void RunPageWidget::toggleReport() {
    if (reportOpen_) {
        reportOpen_ = false;
        arrangePanels();
        return;
    }
    comboBin_->setEditText(txtLapse_->currentText());
    lblPath_->setText(Q(run_->state().acquisitionFolder));
    // The last acquisition in the list is preselected. An empty list has no last item, so the
    // selection is skipped.
    if (listAcquisitions_->count() > 0) {
        listAcquisitions_->clearSelection();
        listAcquisitions_->item(listAcquisitions_->count() - 1)->setSelected(true);
    }
    reportOpen_ = true;
    arrangePanels();
}

void RunPageWidget::generate() {
    // guard_ is used without press(), so the run fields are not copied and the timers keep their
    // times. The request is filled completely before GenerateReports() is called.
    guard_([&] {
        const auto& s = screen_.state();
        const auto& fields = screen_.params().fields();
        GenerateRequest r;
        r.installFolder = screen_.installFolder();
        r.projectName = s.projectText;
        // The folder comes from the label filled when the panel was opened, not from the run's
        // current state, so the report goes where the panel says.
        r.currentFolder = S(lblPath_->text());
        for (int i = 0; i < listAcquisitions_->count(); ++i) {
            if (listAcquisitions_->item(i)->isSelected()) {
                r.selected.push_back(S(listAcquisitions_->item(i)->text()));
            }
        }
        r.x1 = fields[training::xs];
        r.x2 = fields[training::xe];
        r.y1 = fields[training::ys];
        r.y2 = fields[training::ye];
        r.plateSizeText = fields[training::mm];
        r.binText = S(comboBin_->currentText());
        r.spacerText = S(txtSpacer_->text());
        r.lapseText = S(txtLapse_->currentText());
        r.microbeam = s.microbeam;
        // Same condition as in liveSpots(), except that the spot percentage is not checked.
        r.chemotaxis = s.chemoOn && s.hspotLayout;
        r.chemoDiameterText = s.circleSizeText;
        const GenerateResult result = GenerateReports(r, services_.clock.localNow());
        // The bin text comes back from the result, so the box shows the value that was used.
        comboBin_->setEditText(Q(result.binText));
        // The plate size is set only when the result differs, so an unchanged parameter is not
        // written again.
        if (result.plateSizeText != fields[training::mm]) {
            screen_.params().setText(training::mm, result.plateSizeText);
        }
        screen_.device().app().fieldSeparator = result.fieldSeparator;
        // The messages are told before the report opens, and also when there is no report to open.
        for (const auto& m : result.messages) {
            services_.dialogs.tell(m);
        }
        if (!result.reportPath.empty()) {
            browser_->open(result.reportPath);
        }
        // The panel closes whether or not a report path came back; arrangePanels() then brings
        // back the plate names or the results.
        reportOpen_ = false;
        arrangePanels();
    });
}

} // namespace nd::acquisition
