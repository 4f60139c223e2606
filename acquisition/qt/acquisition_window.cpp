/*
 * Builds the acquisition window's widgets in code and ties them to an AcquisitionScreen that holds
 * the state and logic. Control goes one way and data comes back the other: a signal handler
 * forwards a press to a controller, as a rule inside run(), and the screen's onChanged calls
 * refresh(), which copies state() into the widgets. The shared busy_ counter and closePending_
 * flag link run() with closeEvent(), so a close that arrives during a press is put off until the
 * press has returned. The constructor builds everything, then load() must be called once to start
 * the screen and arm the first preview.
 */
#include "acquisition/qt/acquisition_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "acquisition/qt/preview_widget.h"
#include "acquisition/qt/run_page.h"
#include "platform/qt/accessible_names.h"
#include "platform/qt/click_label.h"
#include "training/qt/parameter_panel_widget.h"
#include "training/qt/training_panel_widget.h"
#include "util/log.h"
#include "util/numbers.h"

namespace nd::acquisition {

namespace {

// Takes the string as UTF-8, as toStdString() does in the other direction, so text survives the
// trip from field to state and back unchanged. The comparisons in refresh() depend on that.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Calls a function for one kind of event of a widget (clicks on labels, focus loss,
// key presses before they take effect, right clicks).
class EventHook : public QObject {
public:
    // The watched widget is passed as parent, so Qt deletes the hook together with it and nobody
    // has to keep the pointer.
    EventHook(QEvent::Type type, std::function<bool(QEvent*)> f, QObject* parent)
        : QObject(parent), type_(type), f_(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // The callback decides what becomes of the event: true swallows it, false lets the widget
        // handle it as usual. It runs before the widget has reacted, so the widget still shows its
        // old contents at that moment.
        if (e->type() == type_ && f_(e)) {
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    QEvent::Type type_;
    std::function<bool(QEvent*)> f_;
};

void OnEvent(QWidget* w, QEvent::Type type, std::function<bool(QEvent*)> f) {
    w->installEventFilter(new EventHook(type, std::move(f), w));
}

// The label calls onClick as it is. Callers wrap the action in run() themselves, otherwise a close
// during the action would not be held back.
QLabel* Link(const char* name, const char* caption, QWidget* parent,
             std::function<void()> onClick) {
    auto* l = new platform::ClickLabel(caption, parent, std::move(onClick));
    l->setObjectName(name);
    l->setStyleSheet("color: #1a4f9c; font-weight: bold;");
    return l;
}

// A colour other than Yellow or LightOrange falls through to white. The disabled rule changes just
// the text colour, so a disabled station button keeps its background and still shows its state.
QString ButtonStyle(ButtonColour c, bool bold) {
    const char* bg = c == ButtonColour::Yellow        ? "rgb(255,255,0)"
                     : c == ButtonColour::LightOrange ? "rgb(255,192,128)"
                                                      : "rgb(255,255,255)";
    return QString("QPushButton { background-color: %1; font-weight: %2; border: 1px solid gray; "
                   "padding: 4px; } QPushButton:disabled { color: gray; }")
        .arg(bg, bold ? "bold" : "normal");
}

} // namespace

QPushButton* AcquisitionWindow::button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

AcquisitionWindow::AcquisitionWindow(std::string installFolder, device::AppState& app,
                                     platform::Clock* clock, platform::Dialogs* dialogs,
                                     platform::ProcessStarter* processes, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("frm_acquisition");
    setWindowTitle("nemadesk - Acquisition");
    // Each service may be passed in or left null. For a null one the window creates and owns a Qt
    // version; one that was passed in stays the caller's and has to outlive the window, because
    // only the pointer is kept.
    if (!clock) {
        ownClock_ = std::make_unique<platform::QtClock>();
        clock = ownClock_.get();
    }
    if (!dialogs) {
        ownDialogs_ = std::make_unique<platform::QtDialogs>(this);
        dialogs = ownDialogs_.get();
    }
    if (!processes) {
        ownProcesses_ = std::make_unique<platform::QtProcessStarter>();
        processes = ownProcesses_.get();
    }
    clock_ = clock;
    dialogs_ = dialogs;
    processes_ = processes;
    // Must exist before the build functions run: the parameter, training and run page widgets are
    // handed references into it while they are constructed.
    screen_ = std::make_unique<AcquisitionScreen>(std::move(installFolder), app,
                                                  ScreenServices{*clock, *dialogs, *processes});

    central_ = new QWidget(this);
    setCentralWidget(central_);
    auto* row = new QHBoxLayout(central_);
    row->addLayout(buildPicturePanel(), 62);
    // Right of the picture: the two pages.
    pages_ = new QStackedWidget(central_);
    // The order fixes the page indexes: 0 is the preview page and 1 the acquisition page, which
    // refresh() relies on when it picks one from previewPageShown.
    pages_->addWidget(buildPreviewPage());
    pages_->addWidget(buildAcquisitionPage());
    row->addWidget(pages_, 38);

    buildMenus();
    // Comes after buildMenus(), which creates the menu, and after buildAcquisitionPage(), which
    // sets runPage_. The menu is looked up by object name, and without a match the run page's
    // entries are simply left out.
    if (auto* config = findChild<QMenu*>("mn_config")) {
        runPage_->addMenuEntries(config);
    }
    buildTimers();

    // Hooked up last, since refresh() uses the widgets, menus and timers without null checks. A
    // change reported before they all exist would dereference an unset pointer.
    screen_->onChanged = [this] { refresh(); };
#if QT_CONFIG(sessionmanager)
    // Windows' WM_QUERYENDSESSION reaches Qt programs as this request.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { sessionEnding(); });
#endif
    resize(1280, 800);
    setMinimumSize(1024, 700);
}

AcquisitionWindow::~AcquisitionWindow() {
    // Cleared before anything is torn down: refresh() reaches into the run page through
    // listStation_, so a change reported while the page is being deleted would touch a dead
    // widget.
    screen_->onChanged = nullptr;
    // The run page unhooks itself from the screen controller when it goes, so it must go
    // while the controller (a member, destroyed before the child widgets) still lives.
    delete runPage_;
    runPage_ = nullptr;
}

// Left of the pages: the picture, the station buttons and the Messages panel.
QVBoxLayout* AcquisitionWindow::buildPicturePanel() {
    auto* left = new QVBoxLayout();
    preview_ = new PreviewWidget(central_);
    preview_->onClicked = [this](double x, double y) {
        // The inner lambda may capture x and y by reference because run() calls it before
        // returning. An action that is stored or queued would need copies.
        run([&] { screen_->previewClicked(util::RoundHalfEven(x), util::RoundHalfEven(y)); });
    };
    left->addWidget(preview_, 1);
    auto* stations = new QHBoxLayout();
    for (int i = 0; i < 8; ++i) {
        // Captions count from 1, while object names and the index given to moveToStation() count
        // from 0. For i = 2 the button reads "3", is named "cmd_station_2" and moves to index 2.
        const std::string caption = i == 0 ? "1[Home]" : std::to_string(i + 1);
        const std::string name = "cmd_station_" + std::to_string(i);
        stationButtons_[i] = button(name.c_str(), caption.c_str(), central_);
        stationButtons_[i]->setMinimumHeight(34);
        QObject::connect(stationButtons_[i], &QPushButton::clicked, this,
                         [this, i] { run([&] { screen_->carousel().moveToStation(i); }); });
        stations->addWidget(stationButtons_[i], i == 0 ? 2 : 1);
    }
    auto* stop = button("cmd_station_stop", "stop", central_);
    stop->setMinimumHeight(34);
    QObject::connect(stop, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->carousel().stop(); }); });
    stations->addWidget(stop, 1);
    left->addLayout(stations);
    messages_ = new QGroupBox("Messages", central_);
    messages_->setObjectName("frm_messages");
    auto* ml = new QVBoxLayout(messages_);
    lblMessages_ = new QLabel(messages_);
    lblMessages_->setObjectName("lbl_messages");
    lblMessages_->setMinimumHeight(24);
    ml->addWidget(lblMessages_);
    // The panel keeps its room while hidden, so the picture never jumps under the mouse.
    QSizePolicy keep = messages_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    messages_->setSizePolicy(keep);
    left->addWidget(messages_);
    return left;
}

// The focus countdown and the first preview's delay.
void AcquisitionWindow::buildTimers() {
    timerFocus_ = new QTimer(this);
    timerFocus_->setObjectName("Timer_focus");
    // Single shot, so it is no longer active when its timeout is delivered. A refresh() that comes
    // out of tick() therefore finds it idle and arms it again while focusTimerRunning is set;
    // without a refresh the countdown would stand still.
    timerFocus_->setSingleShot(true);
    QObject::connect(timerFocus_, &QTimer::timeout, this,
                     [this] { run([&] { screen_->focus().tick(); }); });
    timerAutoload_ = new QTimer(this);
    timerAutoload_->setObjectName("Timer_autoload");
    timerAutoload_->setSingleShot(true);
    timerAutoload_->setInterval(100);
    QObject::connect(timerAutoload_, &QTimer::timeout, this,
                     [this] { run([&] { screen_->autoload(); }); });
}

QWidget* AcquisitionWindow::buildPreviewPage() {
    auto* page = new QWidget();
    page->setObjectName("frm_preview");
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* v = new QVBoxLayout(inner);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    // Placed outside the scroll area, so Back, IP and Next stay in view however far the panels are
    // scrolled.
    outer->addLayout(buildPreviewTopRow(page));
    // Under it, scrolled: the panels of the set-up, top to bottom.
    buildProjectPanel(inner, v);
    v->addWidget(buildModePanel(inner));
    v->addWidget(buildLightsPanel(inner));
    buildDetectionPanels(inner, v);
    v->addWidget(buildStationAdvancePanel(inner));
    v->addStretch(1);
    auto* shutdown = button("cmd_turnoff", "SHUTDOWN", inner);
    shutdown->setStyleSheet("color: #a00000; font-weight: bold;");
    // The screen is itself the DeviceView that shutdown() reports to, so the countdown arrives
    // through its status methods and then refresh().
    QObject::connect(shutdown, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->project().shutdown(*screen_); }); });
    v->addWidget(shutdown);
    // Done once the layout is in place: a scroll area needs its widget's layout set before
    // setWidget(), or the contents may not show. The call also hands ownership of inner to the
    // scroll area.
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    return page;
}

// Back, the preview refresh, Next.
QHBoxLayout* AcquisitionWindow::buildPreviewTopRow(QWidget* page) {
    auto* top = new QHBoxLayout();
    auto* back = Link("lbl_back", "< Back", page, [this] {
        run([&] {
            screen_->leaveScreen();
            // Inside run() busy_ is at least 1, so this close() is refused by closeEvent() and
            // merely noted in closePending_. The real close is queued when run() ends, and it
            // calls leaveScreen() a second time, so that method has to bear being repeated.
            close();
        });
    });
    auto* ip =
        Link("lbl_ip", "IP", page, [this] { run([&] { screen_->focus().refreshPreview(); }); });
    ip->setToolTip("Refresh the preview");
    auto* next = Link("lbl_next", "Next >", page, [this] { run([&] { screen_->nextPage(); }); });
    top->addWidget(back);
    top->addStretch(1);
    top->addWidget(ip);
    top->addStretch(1);
    top->addWidget(next);
    return top;
}

// The project's name with its list of the installation folder's projects.
void AcquisitionWindow::buildProjectPanel(QWidget* inner, QVBoxLayout* v) {
    auto* project = new QHBoxLayout();
    cmdProject_ = button("cmd_project", "Project", inner);
    QObject::connect(cmdProject_, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->project().toggleList(); }); });
    txtProject_ = new QLineEdit(inner);
    txtProject_->setObjectName("txt_project");
    // textEdited fires for typing but not for setText(), so when refresh() writes the cleaned name
    // into the field it does not come back here as an edit.
    QObject::connect(txtProject_, &QLineEdit::textEdited, this, [this](const QString& t) {
        run([&] { screen_->project().edited(t.toStdString()); });
    });
    // Returns false so the line edit still gets the event and drops its cursor. Qt also sends
    // FocusOut when the window is deactivated or a menu pops up, so lostFocus() can run without
    // the operator having moved to another field.
    OnEvent(txtProject_, QEvent::FocusOut, [this](QEvent*) {
        run([&] { screen_->project().lostFocus(); });
        return false;
    });
    project->addWidget(cmdProject_);
    project->addWidget(txtProject_, 1);
    v->addLayout(project);
    listProject_ = new QListWidget(inner);
    listProject_->setObjectName("List_project");
    listProject_->setMaximumHeight(120);
    QObject::connect(listProject_, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) {
                         // The name is copied before the action starts, because select() may
                         // change the project list and refresh() then clears the widget, which
                         // deletes the item.
                         const std::string name = item->text().toStdString();
                         run([&] { screen_->project().select(name); });
                     });
    v->addWidget(listProject_);
}

// Tracking or microbeam, and the chemotaxis assay's set-up under them.
QGroupBox* AcquisitionWindow::buildModePanel(QWidget* inner) {
    auto* mode = new QGroupBox("Acquisition mode", inner);
    mode->setObjectName("frm_mode");
    auto* ml = new QGridLayout(mode);
    optTracking_ = new QRadioButton("Tracking", mode);
    optTracking_->setObjectName("Opt_acq_0");
    optMicrobeam_ = new QRadioButton("Microbeam", mode);
    optMicrobeam_->setObjectName("Opt_acq_1");
    optTracking_->setChecked(true);
    // One loop serves both buttons; micro is captured by value since opt changes with the next
    // pass. The clicked signal comes from the operator, not from setChecked(), so the state
    // written by refresh() does not choose a mode again.
    for (auto* opt : {optTracking_, optMicrobeam_}) {
        const bool micro = opt == optMicrobeam_;
        QObject::connect(opt, &QRadioButton::clicked, this,
                         [this, micro] { run([&] { screen_->setup().chooseMode(micro); }); });
        // The first click of a double click already arrives through clicked. Its second press is
        // caught here and swallowed, so the radio button does not emit clicked for it and
        // chooseMode() runs twice in all, not three times.
        OnEvent(opt, QEvent::MouseButtonDblClick, [this, micro](QEvent*) {
            run([&] { screen_->setup().chooseMode(micro); });
            return true;
        });
    }
    ml->addWidget(optTracking_, 0, 0);
    ml->addWidget(optMicrobeam_, 0, 1);
    cmdChemoSetup_ = button("cmd_chemoSetup", "Chemotaxis assay parameter", mode);
    QObject::connect(cmdChemoSetup_, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->setup().toggleChemoFrame(); }); });
    ml->addWidget(cmdChemoSetup_, 1, 0, 1, 2);
    ml->addWidget(buildChemotaxisPanel(mode), 2, 0, 1, 2);
    return mode;
}

// The chemotaxis layout and circle size, opened by "Chemotaxis assay parameter".
QGroupBox* AcquisitionWindow::buildChemotaxisPanel(QGroupBox* mode) {
    frmChemo_ = new QGroupBox("Chemotaxis Assay Setup", mode);
    frmChemo_->setObjectName("frm_chemo");
    auto* cl = new QGridLayout(frmChemo_);
    auto* hspot = new QRadioButton("2+O Hspot", frmChemo_);
    hspot->setObjectName("Option_chemo_0");
    hspot->setChecked(true);
    cl->addWidget(hspot, 0, 0, 1, 2);
    cl->addWidget(new QLabel("Circle Size (%)", frmChemo_), 1, 0);
    txtChemoDiameter_ = new QLineEdit(frmChemo_);
    txtChemoDiameter_->setObjectName("txt_chemodiameter");
    // The hook sees the key before the line edit does, so the text passed on is the one without
    // the new character. With "40" in the field and a 5 typed, circleSizeKey() gets "40";
    // returning false lets the edit go through, and textEdited below then delivers the new text.
    OnEvent(txtChemoDiameter_, QEvent::KeyPress, [this](QEvent*) {
        const std::string before = txtChemoDiameter_->text().toStdString();
        run([&] { screen_->setup().circleSizeKey(before); });
        return false;
    });
    QObject::connect(txtChemoDiameter_, &QLineEdit::textEdited, this, [this](const QString& t) {
        screen_->setup().setCircleSizeText(t.toStdString());
    });
    cl->addWidget(txtChemoDiameter_, 1, 1);
    auto* chemoOk = button("cmd_chemoapply", "OK", frmChemo_);
    QObject::connect(chemoOk, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->setup().applyChemoFrame(); }); });
    cl->addWidget(chemoOk, 2, 1);
    return frmChemo_;
}

// FOCUS, the blue light's menu, and the infrared level with its - + default row.
QGroupBox* AcquisitionWindow::buildLightsPanel(QWidget* inner) {
    auto* lights = new QGroupBox("Lights and focus", inner);
    lights->setObjectName("frm_lights");
    auto* ll = new QGridLayout(lights);
    cmdFocus_ = button("cmd_focus", "FOCUS", lights);
    cmdFocus_->setMinimumHeight(32);
    QObject::connect(cmdFocus_, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->focus().press(); }); });
    cmdLight_ = button("cmd_light", "BlueLight[OFF]", lights);
    // The menu is created later, in buildMenus(), and is looked up through this at click time.
    // popup() returns at once, so the press needs no run(); the menu's entries have their own.
    QObject::connect(cmdLight_, &QPushButton::clicked, this, [this] {
        blueMenu_->popup(cmdLight_->mapToGlobal(QPoint(0, cmdLight_->height())));
    });
    ll->addWidget(cmdFocus_, 0, 0);
    ll->addWidget(cmdLight_, 0, 1);
    frmContrast_ = new QFrame(lights);
    frmContrast_->setObjectName("frm_contrast");
    auto* fl = new QHBoxLayout(frmContrast_);
    fl->setContentsMargins(0, 0, 0, 0);
    auto* less = button("cmd_light_less", "-", frmContrast_);
    auto* more = button("cmd_light_more", "+", frmContrast_);
    auto* deflt = button("cmd_light_auto", "default", frmContrast_);
    labelLight_ = new QLabel(frmContrast_);
    labelLight_->setObjectName("Label_light");
    labelLight_->setAlignment(Qt::AlignCenter);
    QObject::connect(less, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->lights().less(); }); });
    QObject::connect(more, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->lights().more(); }); });
    QObject::connect(deflt, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->lights().resetDefault(); }); });
    fl->addWidget(less);
    fl->addWidget(labelLight_, 1);
    fl->addWidget(more);
    fl->addWidget(deflt);
    ll->addWidget(frmContrast_, 1, 0, 1, 2);
    return lights;
}

// The detection parameters, with the plate-size slider in their plate group, and the
// training panel.
void AcquisitionWindow::buildDetectionPanels(QWidget* inner, QVBoxLayout* v) {
    params_ = new training::ParameterPanelWidget(screen_->params(), false, inner);
    hscrollPlate_ = new QScrollBar(Qt::Horizontal, params_);
    hscrollPlate_->setObjectName("HScroll_plate");
    // Set before the signal is connected: raising the minimum moves the bar from 0 to 100, and the
    // resulting valueChanged would otherwise reach the set-up controller during construction.
    hscrollPlate_->setRange(100, 1190);
    hscrollPlate_->setToolTip("Plate size");
    QObject::connect(hscrollPlate_, &QScrollBar::valueChanged, this, [this](int value) {
        // A value that state already holds is not sent again, which breaks the loop of slider,
        // state, refresh() and slider.
        if (value != screen_->state().plateSliderValue) {
            run([&] { screen_->setup().plateSlider(value); });
        }
    });
    params_->plateLayout()->addWidget(hscrollPlate_);
    v->addWidget(params_);

    training_ = new training::TrainingPanelWidget(screen_->training(), inner);
    // Lends the panel this window's run(), so a training press counts in busy_ and holds back a
    // close like the presses made here.
    training_->runPress = [this](const std::function<void()>& action) { run(action); };
    v->addWidget(training_);
}

// The station-1 offset frame ("Config Carousel movement").
QGroupBox* AcquisitionWindow::buildStationAdvancePanel(QWidget* inner) {
    frmStationAdvance_ = new QGroupBox("Station Movement Advanced Menu", inner);
    frmStationAdvance_->setObjectName("frm_station_advance");
    auto* al = new QGridLayout(frmStationAdvance_);
    auto* offset1 = button("cmd_offset1", "OFFSET Position #1", frmStationAdvance_);
    offset1->setToolTip("Adjust the center position of STATION #1 manually");
    QObject::connect(offset1, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->carousel().showOffsetButtons(); }); });
    txtOffset_ = new QLineEdit(frmStationAdvance_);
    txtOffset_->setObjectName("txt_offset");
    QObject::connect(txtOffset_, &QLineEdit::textEdited, this, [this](const QString& t) {
        run([&] { screen_->carousel().setOffsetText(t.toStdString()); });
    });
    offsetButtons_[0] = button("cmd_stless", "-", frmStationAdvance_);
    offsetButtons_[1] = button("cmd_stplus", "+", frmStationAdvance_);
    offsetButtons_[2] = button("cmd_stapply", "Apply", frmStationAdvance_);
    QObject::connect(offsetButtons_[0], &QPushButton::clicked, this,
                     [this] { run([&] { screen_->carousel().offsetLess(); }); });
    QObject::connect(offsetButtons_[1], &QPushButton::clicked, this,
                     [this] { run([&] { screen_->carousel().offsetMore(); }); });
    QObject::connect(offsetButtons_[2], &QPushButton::clicked, this,
                     [this] { run([&] { screen_->carousel().offsetApply(); }); });
    auto* closeAdvance = button("cmd_stclose", "Close", frmStationAdvance_);
    QObject::connect(closeAdvance, &QPushButton::clicked, this,
                     [this] { run([&] { screen_->carousel().setAdvancedVisible(false); }); });
    al->addWidget(offset1, 0, 0, 1, 2);
    al->addWidget(txtOffset_, 0, 2);
    al->addWidget(offsetButtons_[0], 1, 0);
    al->addWidget(offsetButtons_[1], 1, 1);
    al->addWidget(offsetButtons_[2], 1, 2);
    al->addWidget(closeAdvance, 2, 2);
    return frmStationAdvance_;
}

QWidget* AcquisitionWindow::buildAcquisitionPage() {
    // Reads the service pointers kept by the constructor, so those must be set first. The page
    // also receives run() and reports its own presses through it.
    runPage_ = new RunPageWidget(*screen_, {*clock_, *dialogs_, *processes_},
                                 [this](const std::function<void()>& action) { run(action); });
    // The list belongs to the run page; this is a borrowed pointer that dangles once the page is
    // deleted.
    listStation_ = runPage_->stationList();
    QObject::connect(listStation_, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) {
                         // Rows match the station indexes 0 to 7 because refresh() appends the
                         // entries in that order. The row is read before the action, while the
                         // item is certain to exist.
                         const int index = listStation_->row(item);
                         run([&] { screen_->carousel().rename(index); });
                     });
    // Qt emits this signal only while the list's context menu policy is Qt::CustomContextMenu. The
    // menu itself is made afterwards by buildMenus(), so it is fetched when the click comes.
    QObject::connect(
        listStation_, &QListWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { stationMenu_->popup(listStation_->mapToGlobal(at)); });
    return runPage_;
}

void AcquisitionWindow::buildMenus() {
    auto* config = menuBar()->addMenu("Config");
    // The constructor finds the menu by this name to add the run page's entries; a rename here has
    // to be made there too.
    config->setObjectName("mn_config");
    auto* carousel = config->addAction("Config Carousel  movement");
    carousel->setObjectName("mn_carousel");
    QObject::connect(carousel, &QAction::triggered, this,
                     [this] { run([&] { screen_->carousel().setAdvancedVisible(true); }); });
    mnChemo_ = config->addAction("Chemotaxis Assay");
    mnChemo_->setObjectName("mn_chemo");
    // Qt flips the check mark before triggered is sent, and refresh() then sets it from chemoOn. A
    // handler that turns the press down must still report a change, or the mark disagrees with the
    // state. The checkable blue-light entries work alike.
    mnChemo_->setCheckable(true);
    QObject::connect(mnChemo_, &QAction::triggered, this,
                     [this] { run([&] { screen_->setup().toggleChemotaxis(); }); });
    mnInvariable_ = config->addAction("Round Shape Organism");
    mnInvariable_->setObjectName("mn_invariable");
    mnInvariable_->setCheckable(true);
    // The screen and the training each keep a flag of their own, and both are written here to stay
    // equal. refresh() never sets this entry, so a change made directly in the state would not
    // show in the menu.
    QObject::connect(mnInvariable_, &QAction::toggled, this, [this](bool on) {
        screen_->state().roundShape = on;
        screen_->training().roundShape = on;
    });
    auto* enableBlue = config->addAction("Enable BlueLight");
    enableBlue->setObjectName("mn_bluelight");

    blueMenu_ = new QMenu("Blue light:", this);
    blueMenu_->setObjectName("mn_blue");
    mnBlue10s_ = blueMenu_->addAction("10s PreStimulus");
    mnBlue10s_->setObjectName("mnblue10s_pre");
    mnBlue10s_->setCheckable(true);
    mnBlueOn_ = blueMenu_->addAction("Light ON");
    mnBlueOn_->setObjectName("mnblue_on");
    mnBlueOn_->setCheckable(true);
    auto* off = blueMenu_->addAction("Light OFF");
    off->setObjectName("mnblue_off");
    QObject::connect(mnBlue10s_, &QAction::triggered, this,
                     [this] { run([&] { screen_->lights().preStimulus10s(); }); });
    QObject::connect(mnBlueOn_, &QAction::triggered, this,
                     [this] { run([&] { screen_->lights().lightOn(); }); });
    QObject::connect(off, &QAction::triggered, this,
                     [this] { run([&] { screen_->lights().lightOff(); }); });
    // The same menu object serves as a submenu here and as the popup under the light button, so
    // its check marks agree in both places.
    config->addMenu(blueMenu_);
    QObject::connect(enableBlue, &QAction::triggered, this, [this] {
        blueMenu_->popup(cmdLight_->mapToGlobal(QPoint(0, cmdLight_->height())));
    });

    stationMenu_ = new QMenu("Station_config", this);
    stationMenu_->setObjectName("Station_config");
    auto* disable = stationMenu_->addAction("Disable");
    disable->setObjectName("mn_disable");
    auto* enable = stationMenu_->addAction("Enable");
    enable->setObjectName("mn_enable");
    auto* all = stationMenu_->addAction("ALL disabled");
    all->setObjectName("mn_alldisabled");
    QObject::connect(disable, &QAction::triggered, this,
                     [this] { run([&] { screen_->carousel().disable(selectedStations()); }); });
    QObject::connect(enable, &QAction::triggered, this,
                     [this] { run([&] { screen_->carousel().enable(selectedStations()); }); });
    QObject::connect(all, &QAction::triggered, this,
                     [this] { run([&] { screen_->carousel().allDisabled(); }); });
}

// Gives the selected rows as station indexes in ascending order, for example {0, 3} for stations 1
// and 4. With no selection the result is empty, and the menu actions pass that on as it is.
std::vector<int> AcquisitionWindow::selectedStations() const {
    std::vector<int> out;
    for (int i = 0; i < listStation_->count(); ++i) {
        if (listStation_->item(i)->isSelected()) {
            out.push_back(i);
        }
    }
    return out;
}

// Call once, after construction. The autoload timer is armed after start() has returned, so its
// 100 ms begin when the screen's state is ready.
void AcquisitionWindow::load() {
    run([&] { screen_->start(); });
    platform::SetAccessibleNames(this);
    timerAutoload_->start();
}

// Brackets an operator action. busy_ is a counter and not a flag because a press can wait while
// events go on being handled, and a second press then nests inside it: a stop during a move takes
// it from 1 to 2 and back to 1, and a pending close still waits for the outer press.
void AcquisitionWindow::run(const std::function<void()>& action) {
    ++busy_;
    action();
    --busy_;
    if (busy_ == 0 && closePending_) {
        // Cleared first so that one request leads to one close. The zero timer posts it to the
        // event loop, where it runs after the button's signal handler has unwound instead of
        // underneath it.
        closePending_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Stops a run without asking and does not close the window itself. The stop is carried out within
// the call, so it has been issued before the request from the system returns.
void AcquisitionWindow::sessionEnding() {
    if (runPage_ == nullptr || runPage_->controller().phase() == RunPhase::Idle) {
        return;
    }
    util::Log(util::LogLevel::Warning, "run", "the system ends the session: the run stops");
    run([this] { runPage_->stopRun(); });
}

void AcquisitionWindow::closeEvent(QCloseEvent* event) {
    // Tested before the run phase, so a close that comes in the middle of a press raises no
    // question yet. The queued close passes through here again and asks then, if a run is still
    // going.
    if (busy_ > 0) {
        // A wait of a running press is on the stack: the screen closes once it returns.
        closePending_ = true;
        event->ignore();
        return;
    }
    if (runPage_ != nullptr && runPage_->controller().phase() != RunPhase::Idle) {
        // Closed, the screen could no longer end the run's captures and tools: the run
        // is stopped first, or the screen stays.
        event->ignore();
        if (dialogs_->ask(kStopOnCloseQuestion, platform::Buttons::YesNo) ==
            platform::Answer::Yes) {
            closePending_ = true; // carried out once the stop has returned
            // When run() unwinds it finds closePending_ set and queues a new close. If the phase
            // is Idle by then the window closes; if it is not, the question is put again.
            run([this] { runPage_->stopRun(); });
        }
        return;
    }
    screen_->leaveScreen();
    // Stopped after leaveScreen(), because a change reported from there goes through refresh(),
    // which can arm the focus timer. A timer left running could fire into a screen that has been
    // left.
    timerFocus_->stop();
    timerAutoload_->stop();
    event->accept();
    if (onClosed) {
        // Moved out and cleared before the call, so the callback runs at most once even if the
        // window gets another close event.
        auto closed = std::move(onClosed);
        onClosed = nullptr;
        closed();
    }
}

void AcquisitionWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Margins as fractions of the window: 2 % of the width, 1.5 % of the height.
    central_->layout()->setContentsMargins(width() / 50, height() * 3 / 200, width() / 50,
                                           height() * 3 / 200);
}

// Brings the widgets in line with the state and may be called at any time, as often as wanted.
// Values are written in ways that send no press back to the controllers: through setters whose
// connected signals answer only to the operator, or with signals blocked. A new widget has to
// follow that rule, or a refresh could trigger itself.
void AcquisitionWindow::refresh() {
    const auto& s = screen_->state();
    for (int i = 0; i < 8; ++i) {
        const auto& b = s.stationButtons[static_cast<std::size_t>(i)];
        stationButtons_[i]->setStyleSheet(ButtonStyle(b.colour, b.bold));
        stationButtons_[i]->setEnabled(b.enabled);
    }
    messages_->setVisible(s.messagesVisible);
    messages_->setTitle(Q(s.messagesCaption));
    lblMessages_->setText(Q(s.messageText));

    // The picture: preview.jpg is read again each time it was shown anew.
    if (s.previewVersion != shownPreviewVersion_) {
        shownPreviewVersion_ = s.previewVersion;
        frame_ = QImage(Q(screen_->previewFile()));
    }
    // The loaded image stays cached in frame_ while something else is shown, so returning to
    // Picture with the same version needs no disk access. The placeholder text goes with
    // Placeholder alone; any other state gives an empty picture without text.
    QImage frame = s.preview == PreviewShown::Picture ? frame_ : QImage();
    preview_->setScene(frame, screen_->previewOverlay(),
                       s.preview == PreviewShown::Placeholder ? QString(kPreviewPlaceholder)
                                                              : QString());

    pages_->setCurrentIndex(s.previewPageShown ? 0 : 1);
    // Written only when different, since setText() moves the cursor to the end and would disturb
    // an operator typing in the middle of the name. The circle size and offset fields are compared
    // for the same reason.
    if (txtProject_->text() != Q(s.projectText)) {
        txtProject_->setText(Q(s.projectText));
    }
    listProject_->setVisible(s.projectListVisible);
    QStringList projects;
    for (const auto& p : s.projectList) {
        projects << Q(p);
    }
    QStringList listed;
    for (int i = 0; i < listProject_->count(); ++i) {
        listed << listProject_->item(i)->text();
    }
    // Refilled only when the names or their order differ; clearing on each refresh would drop the
    // selection and scroll position.
    if (listed != projects) {
        listProject_->clear();
        listProject_->addItems(projects);
    }
    // Both calls are needed. Qt ignores setChecked(false) on the checked button of an exclusive
    // pair, so on a change to microbeam the first call does nothing and the second one moves the
    // mark.
    optTracking_->setChecked(!s.microbeam);
    optMicrobeam_->setChecked(s.microbeam);
    mnChemo_->setChecked(s.chemoOn);
    cmdChemoSetup_->setVisible(s.chemoSetupVisible);
    frmChemo_->setVisible(s.chemoFrameVisible);
    if (txtChemoDiameter_->text() != Q(s.circleSizeText)) {
        txtChemoDiameter_->setText(Q(s.circleSizeText));
    }
    cmdFocus_->setText(Q(s.focusCaption));
    cmdFocus_->setEnabled(s.focusEnabled);
    cmdLight_->setText(Q(s.blueCaption));
    mnBlue10s_->setChecked(s.blue10s);
    mnBlueOn_->setChecked(s.blueOn);
    frmContrast_->setVisible(s.lightPanelVisible);
    labelLight_->setText(Q(s.lightLabel));
    if (hscrollPlate_->value() != s.plateSliderValue) {
        // setValue() emits valueChanged even when called from code, so the signal is blocked. A
        // state value outside 100 to 1190 is clamped by the bar, say 1200 to 1190, and without the
        // block the clamped number would be sent back as a new plate size.
        const QSignalBlocker block(hscrollPlate_);
        hscrollPlate_->setValue(s.plateSliderValue);
    }
    frmStationAdvance_->setVisible(s.stationAdvancedVisible);
    for (auto* b : offsetButtons_) {
        b->setVisible(s.offsetButtonsVisible);
    }
    if (txtOffset_->text() != Q(s.offsetText)) {
        txtOffset_->setText(Q(s.offsetText));
    }
    for (int i = 0; i < 8; ++i) {
        const QString entry = Q(s.stations[static_cast<std::size_t>(i)]);
        // The first refresh finds an empty list and appends row by row: at i = 0 the count is 0,
        // at i = 1 it is 1, up to eight entries. Later ones change the text in place, which keeps
        // the selection that the station menu works on.
        if (listStation_->count() <= i) {
            listStation_->addItem(entry);
        } else if (listStation_->item(i)->text() != entry) {
            listStation_->item(i)->setText(entry);
        }
    }
    params_->refresh();
    params_->setVisible(true);
    training_->refresh();
    training_->setVisible(s.silhouetteVisible);

    // An active timer is left alone, because starting it again on each refresh would keep pushing
    // the next tick back. A changed interval therefore takes effect at the next start.
    if (s.focusTimerRunning && !timerFocus_->isActive()) {
        timerFocus_->start(s.focusTimerIntervalMs);
    } else if (!s.focusTimerRunning) {
        timerFocus_->stop();
    }
}

QWidget* OpenAcquisitionScreen(const std::string& installFolder, device::AppState& app,
                               std::function<void()> onClosed) {
    auto* window = new AcquisitionWindow(installFolder, app);
    // The window deletes itself after closing, so the caller must not delete it or use the
    // returned pointer from then on. Qt defers that deletion, so the window still exists while
    // onClosed runs.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->onClosed = std::move(onClosed);
    window->show();
    window->load();
    return window;
}

} // namespace nd::acquisition
