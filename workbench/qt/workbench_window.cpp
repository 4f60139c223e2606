/*
 * Builds the reanalysis window's widgets, turns presses into controller calls and mirrors the
 * controller's view back onto the controls. A press on a wired button or menu entry goes through
 * syncTexts, which copies typed texts into the view, then the controller call, then refresh. The
 * window keeps little state of its own: flags and labels live in the view, and refresh overwrites
 * the controls from it. The flag refreshing_ tells signals caused by that overwriting from real
 * input. A controller call can let events run before it returns, so run counts the calls under way
 * and closeEvent puts off the close until the count is back to zero.
 */
#include "workbench/qt/workbench_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "launcher/about_screen.h"
#include "platform/qt/accessible_names.h"
#include "platform/qt/click_label.h"
#include "training/qt/overlay_painter.h"
#include "util/numbers.h"
#include "workbench/qt/workbench_drawing.h"

namespace nd::workbench {

namespace {

QString S(const std::string& s) {
    // std::string texts are UTF-8 on both sides of this boundary: fromStdString decodes UTF-8 and
    // toStdString, used for the way back, encodes it.
    return QString::fromStdString(s);
}

// The object name is more than a label here: eventFilter and refresh pick out some controls by
// name, so renaming a control can change what it does.
QLineEdit* Box(QWidget* parent, const char* name, const char* text) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    return box;
}

// Refills the list only when its texts, their order or their number differ. refresh calls this
// after each press, and a needless clear would drop the operator's selection and scroll position
// and destroy the items.
void SetItems(QListWidget* list, const std::vector<std::string>& items) {
    std::vector<std::string> shown;
    for (int i = 0; i < list->count(); ++i)
        shown.push_back(list->item(i)->text().toStdString());
    if (shown == items)
        return;
    list->clear();
    for (const auto& item : items)
        list->addItem(S(item));
}

} // namespace

// The order matters: the hooks must be complete before they are moved into the controller, the
// controller must exist before the panels that bind to it, and the controls must exist before
// startUp, because a callback into refresh touches nearly every one of them.
WorkbenchWindow::WorkbenchWindow(const std::string& installFolder, platform::Clock& clock,
                                 platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                                 platform::FileBrowser& browser, QWidget* parent)
    : QWidget(parent) {
    setObjectName("frm_training");
    setWindowTitle("Plate Reanalysis");
    // An accepted close also deletes the window and, with it, the controller, which is why
    // closeEvent refuses to close while a controller call is still on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    WorkbenchHooks hooks;
    // Lets a long operation show its state before it returns. The capture of this holds because
    // the window owns the controller that keeps the hook.
    hooks.changed = [this] { refresh(); };
    hooks.saveScene = [](const ViewerScene& scene, const std::string& path) {
        return SaveSceneBmp(scene, path);
    };
    // The controller asks for the close from inside one of its own calls, so the close is queued
    // for the event loop instead of running at once. If the loop that picks it up is a nested one,
    // closeEvent still sees a press under way and postpones it again.
    hooks.close = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
    controller_ = std::make_unique<WorkbenchController>(installFolder, clock, dialogs, starter,
                                                        browser, std::move(hooks));

    // The viewer on the left; on the right the browser over the results panel or the
    // reprocessing panel, whichever the controller shows.
    auto* root = new QHBoxLayout(this);
    // The stretch factors 3 and 2 give the viewer about three fifths of the width. In the right
    // column hidden panels take no room, so the results and reprocessing panels can share the same
    // stretch.
    root->addLayout(buildViewerPanel(), 3);
    auto* right = new QVBoxLayout;
    buildBrowserPanel(right);
    right->addWidget(buildChemotaxisPanel());
    right->addWidget(buildResultsPanel(), 3);
    right->addWidget(buildReprocessPanel(), 3);
    auto* backInit =
        link("lbl_backinit", "< Back", [this] { run([this] { controller_->leave(); }); });
    right->addWidget(backInit);
    root->addLayout(right, 2);
    buildTimers();
    buildMenus();
    connectPanelsToController();

    controller_->startUp();
    for (QLabel* picture : {viewer_, progress_, histogram_})
        platform::NamePicture(picture);
    platform::SetAccessibleNames(this);
    // Comes after the controls are built, since a resize event ends in refresh, which uses them.
    resize(1200, 760);
    refresh();
}

WorkbenchWindow::~WorkbenchWindow() = default;

// The frame viewer with its progress bar, the frame-repair row and the message panel.
QVBoxLayout* WorkbenchWindow::buildViewerPanel() {
    // The handlers below capture this reference by reference. It names the controller object
    // itself and not a local copy, so they stay valid after this method returns, for as long as
    // the window holds the controller.
    auto& c = *controller_;
    auto* left = new QVBoxLayout;
    viewer_ = new QLabel(this);
    viewer_->setObjectName("Picture1");
    // Already 4:3, the shape refresh gives the picture. The explicit minimum also replaces the
    // label's own minimum size hint, which follows the pixmap it shows; without it the window
    // could not be made smaller again after it had grown.
    viewer_->setMinimumSize(480, 360);
    viewer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // eventFilter relies on the centring: it takes half of the spare width and height as the
    // picture's offset when it converts a click.
    viewer_->setAlignment(Qt::AlignCenter);
    // A click on the picture picks a worm for the training (eventFilter).
    viewer_->installEventFilter(this);
    left->addWidget(viewer_, 1);
    progress_ = new QLabel(this);
    progress_->setObjectName("Picture_progress");
    // The same 10 pixels that refresh passes to RenderProgress as the height of the bar's image.
    progress_->setFixedHeight(10);
    left->addWidget(progress_);
    auto* frameRow = new QHBoxLayout;
    prev_ = button("cmd_prev", "<");
    next_ = button("cmd_next", ">");
    del_ = button("cmd_del", "Delete [0]");
    nfile_ = Box(this, "txt_nfile", "0");
    nfile_->setReadOnly(true);
    nfile_->setMaximumWidth(90);
    exportBmp_ = button("cmd_exportbmp", "Export .BMP");
    for (QWidget* w : std::initializer_list<QWidget*>{prev_, next_, del_, nfile_})
        frameRow->addWidget(w);
    frameRow->addStretch(1);
    frameRow->addWidget(exportBmp_);
    left->addLayout(frameRow);
    wire(prev_, [&c] { c.prevFrame(); });
    wire(next_, [&c] { c.nextFrame(); });
    wire(del_, [&c] { c.deleteFrame(); });
    wire(exportBmp_, [&c] { c.exportBmp(); });
    messagePanel_ = new QFrame(this);
    messagePanel_->setObjectName("Frame_message");
    messagePanel_->setFrameShape(QFrame::StyledPanel);
    auto* messageRow = new QHBoxLayout(messagePanel_);
    message_ = label("lbl_messages", "");
    // A long message (the warning that a training does not fit runs to a hundred and
    // more characters) wraps onto a second line instead of widening the window past the
    // screen, which would push the result buttons out of sight.
    message_->setWordWrap(true);
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    messageRow->addWidget(message_, 1);
    auto* stop = button("cmd_stopprocess", "STOP");
    messageRow->addWidget(stop);
    wire(stop, [&c] { c.stopProcess(); });
    left->addWidget(messagePanel_);
    return left;
}

// The project path, the project and acquisition lists, the image folder with LOAD, and
// the mode row under them.
void WorkbenchWindow::buildBrowserPanel(QVBoxLayout* right) {
    auto& c = *controller_;
    auto* pathRow = new QHBoxLayout;
    auto* lblIp = label("lbl_ip", "PROJECT:");
    // The filter recognises this label by its name and opens the acquisition on a double click,
    // which a plain QLabel has no signal for.
    lblIp->installEventFilter(this);
    filepj_ = Box(this, "txt_filepj", "[Select project]");
    filepj_->setReadOnly(true);
    dir_ = button("cmd_dir", "...");
    dir_->setMaximumWidth(50);
    pathRow->addWidget(lblIp);
    pathRow->addWidget(filepj_, 1);
    pathRow->addWidget(dir_);
    right->addLayout(pathRow);
    wire(dir_, [&c] { c.pressDir(); });
    projects_ = new QListWidget(this);
    projects_->setObjectName("List_project");
    acquisitions_ = new QListWidget(this);
    acquisitions_->setObjectName("List_subproject");
    // Several acquisitions can be marked with Ctrl or Shift; the popup's joint reports and mass
    // jobs take the whole selection.
    acquisitions_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    acquisitions_->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(projects_, 2);
    right->addWidget(acquisitions_, 2);
    connect(projects_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The text is copied before the call because the controller may change the list and the
        // refresh inside run would then delete the item this pointer refers to.
        const std::string name = item->text().toStdString();
        run([&] { controller_->doubleClickProject(name); });
    });
    connect(acquisitions_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const std::string name = item->text().toStdString();
        run([&] { controller_->doubleClickAcquisition(name); });
    });
    connect(acquisitions_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Must come before the popup opens: preparePopup sets the view's popup fields for this
        // selection, and the refresh at the end of run carries them over to the menu entries.
        run([this] { controller_->preparePopup(selectedAcquisitions()); });
        // The list reports the position in the coordinates of its viewport, not of its outer
        // frame, so the viewport does the mapping to the screen.
        popup_->popup(acquisitions_->viewport()->mapToGlobal(at));
    });
    auto* loadRow = new QHBoxLayout;
    file_ = Box(this, "txt_file", "project_folder");
    ip_ = Box(this, "txt_ip1", "");
    ip_->setMaximumWidth(110);
    auto* load = button("cmd_load", "LOAD");
    loadRow->addWidget(file_, 1);
    loadRow->addWidget(ip_);
    loadRow->addWidget(load);
    right->addLayout(loadRow);
    wire(load, [&c] { c.load(); });
    right->addLayout(buildModeRow());
}

// Tracking or microbeam, and the button that opens the chemotaxis panel.
QHBoxLayout* WorkbenchWindow::buildModeRow() {
    auto& c = *controller_;
    auto* modeRow = new QHBoxLayout;
    tracking_ = new QRadioButton("Tracking", this);
    tracking_->setObjectName("Opt_acq_0");
    microbeam_ = new QRadioButton("Microbeam", this);
    microbeam_->setObjectName("Opt_acq_1");
    modeRow->addWidget(tracking_);
    modeRow->addWidget(microbeam_);
    modeRow->addStretch(1);
    chemoSetup_ = button("cmd_chemoSetup", "Chemotaxis Setup");
    modeRow->addWidget(chemoSetup_);
    // Uses clicked, which only a user's press raises. With toggled, the setChecked calls in
    // refresh would switch the mode again on each mirroring.
    connect(tracking_, &QRadioButton::clicked, this,
            [this] { run([this] { controller_->setMode(0); }); });
    connect(microbeam_, &QRadioButton::clicked, this,
            [this] { run([this] { controller_->setMode(1); }); });
    wire(chemoSetup_, [&c] { c.toggleChemoSetup(); });
    return modeRow;
}

// The chemotaxis assay's layout and circle size, opened by "Chemotaxis Setup".
QFrame* WorkbenchWindow::buildChemotaxisPanel() {
    auto& c = *controller_;
    chemoPanel_ = new QFrame(this);
    chemoPanel_->setObjectName("frm_chemo");
    chemoPanel_->setFrameShape(QFrame::StyledPanel);
    auto* cg = new QGridLayout(chemoPanel_);
    cg->addWidget(label("lbl_chemo_title", "Chemotaxis Assay Setup"), 0, 0, 1, 3);
    // Its parent is the panel and not the window, which keeps it out of the exclusive group of the
    // Tracking and Microbeam buttons; radio buttons exclude each other among siblings.
    chemoLayout_ = new QRadioButton("2+O Hspot", chemoPanel_);
    chemoLayout_->setObjectName("Option_chemo_0");
    chemoLayout_->setChecked(true);
    cg->addWidget(chemoLayout_, 1, 0);
    cg->addWidget(label("lbl_chemodiameter", "Circle Size (%)"), 1, 1);
    chemoDiameter_ = Box(chemoPanel_, "txt_chemodiameter", "35");
    chemoDiameter_->setMaximumWidth(60);
    cg->addWidget(chemoDiameter_, 1, 2);
    auto* chemoApply = button("cmd_chemoapply", "OK");
    cg->addWidget(chemoApply, 1, 3);
    wire(chemoApply, [&c] { c.applyChemoSetup(); });
    // Return in the box does what OK does. syncTexts comes first so that the controller applies
    // the diameter just typed and not the last one mirrored.
    connect(chemoDiameter_, &QLineEdit::returnPressed, this, [this] {
        run([this] {
            syncTexts();
            controller_->applyChemoSetup();
        });
    });
    return chemoPanel_;
}

// "Plot Results", "Report...", the report's bin and separator, the result labels, the
// speed histogram and the ID marks.
QFrame* WorkbenchWindow::buildResultsPanel() {
    auto& c = *controller_;
    plotter_ = new QFrame(this);
    plotter_->setObjectName("Frame_plotter");
    plotter_->setFrameShape(QFrame::StyledPanel);
    auto* pg = new QGridLayout(plotter_);
    plot_ = button("cmd_wormtrails", "Plot Results");
    pg->addWidget(plot_, 0, 0, 1, 2);
    auto* report = button("cmd_report_calc", "Report...");
    pg->addWidget(report, 0, 2, 1, 2);
    wire(plot_, [&c] { c.plotResults(); });
    wire(report, [&c] { c.writeReport(); });
    pg->addWidget(label("lbl_bin", "BIN_Size [min]"), 1, 0);
    bin_ = new QComboBox(this);
    bin_->setObjectName("combo_bin");
    // Editable, so a bin size outside the offered choices can be typed; syncTexts reads the
    // current text and not the index.
    bin_->setEditable(true);
    pg->addWidget(bin_, 1, 1);
    pg->addWidget(label("lbl_spacer", "Separator"), 1, 2);
    spacer_ = Box(this, "txt_spacer", ";");
    spacer_->setMaximumWidth(40);
    pg->addWidget(spacer_, 1, 3);
    addResultFigures(pg);
    idPlot_ = button("cmd_idmark", "ID.Plot");
    pg->addWidget(idPlot_, 7, 0);
    idList_ = new QListWidget(this);
    idList_->setObjectName("list_idmark");
    idList_->setSelectionMode(QAbstractItemView::MultiSelection);
    idList_->setMaximumHeight(90);
    // Catches the Return key, which eventFilter treats like a double click on an entry.
    idList_->installEventFilter(this);
    pg->addWidget(idList_, 7, 1, 1, 3);
    wire(idPlot_, [&c] { c.pressIdPlot(); });
    // Hands over the state of each position, not just the changed one. refresh changes the
    // selection itself, and the guard keeps that from being reported back as the operator's
    // choice. The call does not go through run, so selecting an entry causes no refresh by itself.
    connect(idList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (refreshing_)
            return;
        for (int i = 0; i < idList_->count(); ++i)
            controller_->setIdSelected(i, idList_->item(i)->isSelected());
    });
    connect(idList_, &QListWidget::itemDoubleClicked, this,
            [this] { run([this] { controller_->drawFinishedTracks(); }); });
    auto* toPreview = link("lbl_reprocess", "Reprocess >",
                           [this] { run([this] { controller_->showReprocessPanel(); }); });
    pg->addWidget(toPreview, 9, 3, Qt::AlignRight);
    // Row 8 is empty and takes the spare height, which holds the link in row 9 at the bottom of
    // the panel.
    pg->setRowStretch(8, 1);
    return plotter_;
}

// Rows 2 to 6 of the results panel: speed, particles, distance, motility, activity and
// the speed histogram.
void WorkbenchWindow::addResultFigures(QGridLayout* pg) {
    // The names of these labels decide what microbeam mode shows: refresh hides those that begin
    // with lbl_speed, lbl_particle or lbl_distance, except lbl_speed itself. A new label with such
    // a prefix is hidden along with them.
    pg->addWidget(label("lbl_speed_caption", "Speed  [mm/s]"), 2, 0);
    speed_ = label("lbl_speed", "-");
    pg->addWidget(speed_, 2, 1);
    pg->addWidget(label("lbl_particle_caption", "#Particles:"), 2, 2);
    particle_ = label("lbl_particle", "-");
    pg->addWidget(particle_, 2, 3);
    pg->addWidget(label("lbl_distance_caption", "Distance [mm/part]"), 3, 0);
    distance_ = label("lbl_distance", "-");
    pg->addWidget(distance_, 3, 1);
    motilityCaption_ = label("lbl_motility_caption", "Motility Score");
    pg->addWidget(motilityCaption_, 3, 2);
    turnings_ = label("lbl_turnings", "-");
    pg->addWidget(turnings_, 3, 3);
    pg->addWidget(label("lbl_activity", "Activity"), 4, 0);
    activity_ = Box(this, "txt_activity", "");
    activity_->setReadOnly(true);
    pg->addWidget(activity_, 4, 1);
    histogramLabel_ = label("Label_histo", "Speed Histogram");
    pg->addWidget(histogramLabel_, 5, 0, 1, 4);
    histogram_ = new QLabel(this);
    histogram_->setObjectName("Picture3");
    histogram_->setMinimumSize(260, 130);
    pg->addWidget(histogram_, 6, 0, 1, 4);
}

// "Reprocess Images" over the parameter and training panels shared with the acquisition
// screen, with the plate-size slider in the parameters' plate group.
QFrame* WorkbenchWindow::buildReprocessPanel() {
    auto& c = *controller_;
    preview_ = new QFrame(this);
    preview_->setObjectName("frm_preview");
    preview_->setFrameShape(QFrame::StyledPanel);
    auto* fg = new QGridLayout(preview_);
    reprocess_ = button("cmd_reprocess", "Reprocess Images");
    fg->addWidget(reprocess_, 0, 0, 1, 4);
    wire(reprocess_, [&c] { c.reprocessImages(); });
    parameters_ = new training::ParameterPanelWidget(controller_->parameterPanel(), true, preview_);
    // A click on the panel's "GaussSigma" caption leaves the workbench, as "< Back" does.
    for (QLabel* caption : parameters_->findChildren<QLabel*>()) {
        // Found by its visible text, so a different caption in the shared panel would silently end
        // this shortcut. The name given here is the one eventFilter checks.
        if (caption->text() == "GaussSigma") {
            caption->setObjectName("lbl_gausssigma");
            caption->installEventFilter(this);
            caption->setCursor(Qt::PointingHandCursor);
        }
    }
    fg->addWidget(parameters_, 1, 0, 3, 4);
    plateScroll_ = new QScrollBar(Qt::Horizontal, this);
    plateScroll_->setObjectName("HScroll_plate");
    // The view's starting value of 700 is the middle of this range, (280 + 1120) / 2. The scroll
    // bar clamps values outside the range, so a change of range also limits what refresh can show.
    plateScroll_->setRange(280, 1120);
    parameters_->plateLayout()->addWidget(plateScroll_);
    // Connected once the range is set, so setting it up moves no plate.
    connect(plateScroll_, &QScrollBar::valueChanged, this, [this](int v) {
        // refresh sets the slider from the view, and without this guard that would count as a
        // scroll and call the controller and refresh again from inside refresh.
        if (refreshing_)
            return;
        run([&] {
            // Edited parameter fields reach the controller before the plate moves, since the
            // refresh that follows rewrites the controls from the view.
            syncTexts();
            controller_->plateScrolled(v);
        });
    });
    training_ = new training::TrainingPanelWidget(controller_->trainingSession(), preview_);
    fg->addWidget(training_, 5, 0, 1, 4);
    auto* back =
        link("lbl_back", "< Back", [this] { run([this] { controller_->showPlotterPanel(); }); });
    fg->addWidget(back, 7, 0);
    fg->setRowStretch(6, 1);
    return preview_;
}

// The image-load delay and the batch monitor; refresh() starts them as the controller asks.
void WorkbenchWindow::buildTimers() {
    loadTimer_ = new QTimer(this);
    loadTimer_->setObjectName("Timer_loadimg");
    // Each shot has to be asked for again: the tick goes through run, and the refresh at its end
    // restarts the timer only while the controller still wants it. Clearing the controller's flag
    // therefore ends the series without a stop call.
    loadTimer_->setSingleShot(true);
    loadTimer_->setInterval(500);
    monitor_ = new QTimer(this);
    monitor_->setObjectName("Timeracq");
    monitor_->setSingleShot(true);
    monitor_->setInterval(controller_->monitorIntervalMs());
    connect(loadTimer_, &QTimer::timeout, this,
            [this] { run([this] { controller_->loadTimerTick(); }); });
    connect(monitor_, &QTimer::timeout, this,
            [this] { run([this] { controller_->monitorTick(); }); });
}

// The shared parameter and training panels report their changes to the controller once
// every control exists.
void WorkbenchWindow::connectPanelsToController() {
    controller_->parameterPanel().onChanged = [this] {
        // refresh rewrites the parameter panel, and a change reported during that rewriting is not
        // an edit by the operator.
        if (refreshing_)
            return;
        run([this] { controller_->parametersEdited(); });
    };
    controller_->parameterPanel().onWindowChanged = [this] {
        run([this] { controller_->plateWindowMoved(); });
    };
    // Only mirrors the session's new state. No controller call is made, so run and its press count
    // are not needed.
    controller_->trainingSession().onChanged = [this] { refresh(); };
    controller_->trainingSession().onRedrawRequested = [this] {
        // The picture is redrawn first, then the session's marks, and refresh puts both together
        // on the screen.
        controller_->redrawPreview();
        controller_->trainingSession().redraw();
        refresh();
    };
    // Presses inside the training panel are counted in pressDepth_ as well, so the window cannot
    // be destroyed while one of them is still running.
    training_->runPress = [this](const std::function<void()>& action) { run(action); };
}

QPushButton* WorkbenchWindow::button(const char* name, const char* caption) {
    // The window is only the first parent: adding the widget to a panel's layout moves it under
    // that panel. Hiding a panel hides its controls for that reason, and refresh can find the
    // labels below plotter_.
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    return b;
}

QLabel* WorkbenchWindow::label(const char* name, const char* caption) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    return l;
}

// Unlike wire, this adds nothing around the handler, so callers put the call to run into onClick
// themselves.
QLabel* WorkbenchWindow::link(const char* name, const char* caption,
                              std::function<void()> onClick) {
    auto* l = new platform::ClickLabel(caption, this, std::move(onClick));
    l->setObjectName(name);
    return l;
}

// The menu owns the action, and the returned pointer is needed only for wiring or for entries that
// refresh has to update.
QAction* WorkbenchWindow::action(QMenu* menu, const char* name, const char* caption,
                                 bool checkable) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
}

// syncTexts runs before the handler for two reasons: the controller works with what is typed at
// that moment, and the refresh after the handler would otherwise replace the typed text with the
// old value from the view.
void WorkbenchWindow::wire(QPushButton* b, std::function<void()> f) {
    connect(b, &QPushButton::clicked, this, [this, f] {
        run([&] {
            syncTexts();
            f();
        });
    });
}

// Uses triggered, which a setChecked from refresh does not raise, so mirroring the check marks
// runs no handler.
void WorkbenchWindow::wire(QAction* a, std::function<void()> f) {
    connect(a, &QAction::triggered, this, [this, f] {
        run([&] {
            syncTexts();
            f();
        });
    });
}

void WorkbenchWindow::buildMenus() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName("menu_bar");
    // Needs the root layout to be installed already, because layout() is null before that.
    layout()->setMenuBar(bar);
    buildToolsMenu(bar);
    buildPlotMenu(bar);
    buildAcquisitionPopup();
    QMenu* about = bar->addMenu("About");
    about->setObjectName("mn_about");
    connect(action(about, "mn_credits", "Credits"), &QAction::triggered, this, [this] {
        auto* screen = new launcher::AboutScreen(this);
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->show();
    });
}

void WorkbenchWindow::buildToolsMenu(QMenuBar* bar) {
    auto& c = *controller_;
    QMenu* tools = bar->addMenu("Tools");
    tools->setObjectName("mn_tools");
    wire(action(tools, "mn_reprocess", "Reprocess Routes"), [&c] { c.reprocessRoutes(); });
    chemotaxis_ = action(tools, "mn_chemotaxis", "Chemotaxis assay", true);
    wire(chemotaxis_, [&c] { c.toggleChemotaxis(); });
    QMenu* advanced = tools->addMenu("Advanced");
    advanced->setObjectName("mn_advanced");
    wire(action(advanced, "mn_convert_image", "Convert xy_image.bin to text"),
         [&c] { c.convertSamples(); });
    wire(action(advanced, "mn_convert_worms", "Convert xy_worms.bin to text"),
         [&c] { c.convertDetections(); });
    QMenu* beta = tools->addMenu("Beta test options");
    beta->setObjectName("mn_beta");
    singleAnimal_ = action(beta, "mn_singleanimal", "Single animal", true);
    // Flips the flag in the view and does not read the check mark. Qt has already changed the mark
    // by then, and refresh sets it again from the flag, so the view decides what is shown. The
    // other check entries mirrored by refresh follow the same rule.
    wire(singleAnimal_, [&c] { c.mutableView().singleAnimal = !c.view().singleAnimal; });
    action(beta, "mn_microbeam", "Microbeam Analysis")->setEnabled(false);
    rounded_ = action(beta, "mn_python",
                      "Rounded organism: Use Python Script (requires python and opencv)", true);
    wire(rounded_, [&c] { c.mutableView().roundedOrganism = !c.view().roundedOrganism; });
    action(beta, "mn_badimages", "Detect bad_images")->setEnabled(false);
    turning_ =
        action(beta, "mn_turning",
               "Turning Angle included in Report (useful to quantify worm pirouettes)", true);
    wire(turning_, [&c] { c.mutableView().turningAngle = !c.view().turningAngle; });
    kalman_ = action(
        beta, "mn_kalman",
        "Kalman-like filter (reduce track mistakes when worms are paralyzed and too close)", true);
    wire(kalman_, [&c] { c.mutableView().kalman = !c.view().kalman; });
    action(beta, "mn_autowifi", "Autoconnect Wifi")->setEnabled(false);
}

void WorkbenchWindow::buildPlotMenu(QMenuBar* bar) {
    auto& c = *controller_;
    QMenu* plot = bar->addMenu("Plot Options");
    plot->setObjectName("mn_plotoptions");
    idMarkMenu_ = action(plot, "mn_idmark", "Enable ID-Marks", true);
    wire(idMarkMenu_, [&c] { c.toggleIdMarks(); });
    bmpSequence_ = action(plot, "mn_bmpseq", "Enable BMP sequence  export", true);
    wire(bmpSequence_, [&c] { c.mutableView().bmpSequence = !c.view().bmpSequence; });
    whiteBackground_ = action(plot, "mn_whitebg", "Enable White background", true);
    wire(whiteBackground_, [&c] { c.mutableView().whiteBackground = !c.view().whiteBackground; });
    // An extra last column of Report...: a check on Average_speed for slow animals.
    centroidSpeed_ = action(plot, "mn_centroidspeed",
                            "Centroid speed column in Report (Centroid_speed[mm/s])", true);
    wire(centroidSpeed_, [&c] { c.mutableView().centroidSpeed = !c.view().centroidSpeed; });
    // Chemotaxis counted in animals where they pile up at the attractant.
    countClumps_ =
        action(plot, "mn_countclumps",
               "Chemotaxis spots in animals, clumps counted (Spot_left_animals ...)", true);
    wire(countClumps_, [&c] { c.mutableView().countClumps = !c.view().countClumps; });
    wire(action(plot, "mn_assigned", "Identities through crossings", true),
         [&c] { c.mutableView().assignedTracks = !c.view().assignedTracks; });
    plot->addSeparator();
    wire(action(plot, "mn_zstack", "Export ZStack"), [&c] { c.exportZStack(); });
}

// The acquisition list's popup (right click): joint reports, mass reprocessing, filter.
void WorkbenchWindow::buildAcquisitionPopup() {
    auto& c = *controller_;
    // Not part of the menu bar; it opens only from the acquisition list's context menu handler,
    // which prepares its entries first.
    popup_ = new QMenu("Joint_Report", this);
    popup_->setObjectName("Joint_Report");
    wire(action(popup_, "submn_joint_report", "Joint Report"),
         [this] { controller_->jointReport(selectedAcquisitions(), false); });
    wire(action(popup_, "submn_full_joint_report", "Full Joint Report"),
         [this] { controller_->jointReport(selectedAcquisitions(), true); });
    QMenu* reprocess = popup_->addMenu("Reprocess");
    reprocess->setObjectName("mn_mass");
    // Kept as members because refresh enables the first entry and shows, hides and renames the
    // second one.
    loadTraining_ = action(reprocess, "mn_masstrainingload", "Load Training to memory");
    wire(loadTraining_, [this] { controller_->loadTrainingToMemory(selectedAcquisitions()); });
    applyTraining_ = action(reprocess, "mn_masstrainingapply", "Reprocess using Training...");
    wire(applyTraining_, [this] { controller_->reprocessUsingTraining(selectedAcquisitions()); });
    reprocess->addSeparator();
    wire(action(reprocess, "mn_zseq", "Export ZStack Sequence"),
         [this] { controller_->exportZStackSequence(selectedAcquisitions()); });
    QMenu* filter = popup_->addMenu("Filter Acq List by String");
    filter->setObjectName("mn_filter");
    wire(action(filter, "mn_enterstring", "Enter_String"), [&c] { c.filterAcquisitions(); });
    wire(action(filter, "mn_removefilter", "Remove filter"), [&c] { c.removeFilter(); });
}

// Walks the rows from top to bottom, so the names come in the order of the list and not in the
// order they were clicked. Returns an empty vector when nothing is selected.
std::vector<std::string> WorkbenchWindow::selectedAcquisitions() const {
    std::vector<std::string> names;
    for (int i = 0; i < acquisitions_->count(); ++i) {
        if (acquisitions_->item(i)->isSelected())
            names.push_back(acquisitions_->item(i)->text().toStdString());
    }
    return names;
}

// The reverse of refresh for the boxes the operator types into. A new editable box whose text
// should survive a press has to be copied here, since refresh writes the view's value back into
// it.
void WorkbenchWindow::syncTexts() {
    auto& v = controller_->mutableView();
    controller_->parametersEdited();
    v.imageFolder = file_->text().toStdString();
    v.spacer = spacer_->text().toStdString();
    v.bin = bin_->currentText().toStdString();
    v.chemoDiameter = chemoDiameter_->text().toStdString();
}

// Mirrors the whole view each time instead of tracking changes, so it has to be cheap to repeat
// and must not act as input. Once closing_ is set it does nothing, which covers calls that arrive
// while the window goes down.
void WorkbenchWindow::refresh() {
    if (closing_)
        return;
    // Stays set until the last control is written; the handlers that test it ignore the signals
    // the setters raise in between.
    refreshing_ = true;
    const WorkbenchView& v = controller_->view();
    filepj_->setText(S(v.filepj));
    filepj_->setAlignment(v.filepjRightAligned ? Qt::AlignRight : Qt::AlignLeft);
    dir_->setText(S(v.dirCaption));
    SetItems(projects_, v.projects);
    SetItems(acquisitions_, v.acquisitions);
    projects_->setVisible(v.projectListVisible);
    acquisitions_->setVisible(v.acquisitionListVisible);
    file_->setText(S(v.imageFolder));
    ip_->setText(S(v.deviceAddress));
    nfile_->setText(S(v.nfile));
    nfile_->setVisible(v.nfileVisible);
    for (QWidget* w : std::initializer_list<QWidget*>{prev_, next_, del_})
        w->setVisible(v.frameRepairVisible);
    del_->setText(S(v.delCaption));
    exportBmp_->setVisible(v.exportBmpVisible);
    parameters_->refresh();
    training_->refresh();
    plateScroll_->setValue(v.plateScroll);
    tracking_->setChecked(v.mode == 0);
    microbeam_->setChecked(v.mode == 1);
    plotter_->setVisible(v.plotterVisible);
    preview_->setVisible(v.previewVisible);
    idPlot_->setVisible(v.idControlsVisible);
    idList_->setVisible(v.idControlsVisible);
    QFont bold = idPlot_->font();
    bold.setBold(v.idPlotBold);
    idPlot_->setFont(bold);
    {
        // Refilling the list drops its selection, and the loop then restores it from the view.
        // With the signals on, each step would report a half-restored selection. The loop ends at
        // the shorter of the list and the flags.
        const QSignalBlocker quiet(idList_);
        SetItems(idList_, v.idEntries);
        for (int i = 0; i < idList_->count() && i < static_cast<int>(v.idSelected.size()); ++i) {
            const bool selected = v.idSelected[static_cast<size_t>(i)];
            if (idList_->item(i)->isSelected() != selected)
                idList_->item(i)->setSelected(selected);
        }
    }
    std::vector<std::string> shownBins;
    for (int i = 0; i < bin_->count(); ++i)
        shownBins.push_back(bin_->itemText(i).toStdString());
    // Refilled only on a difference, since clearing rebuilds the choices and disturbs the text
    // being edited.
    if (shownBins != v.binChoices) {
        bin_->clear();
        for (const auto& b : v.binChoices)
            bin_->addItem(S(b));
    }
    // On an editable box this sets the text even if it is not among the choices, so a typed bin
    // size stays visible.
    bin_->setCurrentText(S(v.bin));
    spacer_->setText(S(v.spacer));
    speed_->setText(S(v.figures.speed));
    distance_->setText(S(v.figures.distance));
    particle_->setText(S(v.figures.particles));
    turnings_->setText(S(v.figures.motility));
    motilityCaption_->setText(S(v.motilityCaption));
    const bool tracking = v.mode == 0;
    for (QWidget* w : plotter_->findChildren<QLabel*>()) {
        const QString n = w->objectName();
        if (n.startsWith("lbl_speed") || n.startsWith("lbl_particle") ||
            n.startsWith("lbl_distance") || n == "lbl_turnings" || n == "lbl_motility_caption") {
            // In microbeam mode only the label named exactly lbl_speed stays out of this group.
            // lbl_speed_caption, for instance, matches the prefix but not the exact name and is
            // hidden. The activity row matches no prefix and is left alone in both modes.
            w->setVisible(tracking || n == "lbl_speed");
        }
    }
    histogramLabel_->setVisible(v.histogramVisible);
    if (v.histogram) {
        histogram_->setPixmap(QPixmap::fromImage(
            RenderHistogram(*v.histogram, histogram_->size(), util::SystemDecimalSeparator())));
    } else {
        histogram_->clear();
    }
    activity_->setText(S(v.activity));
    plot_->setText(S(v.plotCaption));
    reprocess_->setText(S(v.reprocessCaption));
    progress_->setVisible(v.progressVisible);
    // The lower bound of 10 keeps the image from having no width before the layout has given the
    // label a size.
    progress_->setPixmap(QPixmap::fromImage(
        RenderProgress(v.progress, QSize(std::max(10, progress_->width()), 10))));
    messagePanel_->setVisible(v.messageVisible);
    message_->setText(S(v.message));
    singleAnimal_->setChecked(v.singleAnimal);
    rounded_->setChecked(v.roundedOrganism);
    turning_->setChecked(v.turningAngle);
    kalman_->setChecked(v.kalman);
    centroidSpeed_->setChecked(v.centroidSpeed);
    countClumps_->setChecked(v.countClumps);
    bmpSequence_->setChecked(v.bmpSequence);
    whiteBackground_->setChecked(v.whiteBackground);
    chemotaxis_->setChecked(v.chemotaxis);
    chemoSetup_->setVisible(v.chemoSetupButtonVisible);
    chemoPanel_->setVisible(v.chemoSetupVisible);
    chemoDiameter_->setText(S(v.chemoDiameter));
    idMarkMenu_->setChecked(v.idMarksEnabled);
    loadTraining_->setEnabled(v.loadTrainingEnabled);
    applyTraining_->setVisible(v.applyTrainingVisible);
    // An empty caption in the view means that none has been set, and the entry then keeps its
    // general wording.
    applyTraining_->setText(
        S(v.applyTrainingCaption.empty() ? "Reprocess using Training..." : v.applyTrainingCaption));
    // The floor of 160 x 120 gives the drawing a usable size even while the label is still tiny.
    const QSize size = viewer_->size().expandedTo(QSize(160, 120));
    // Keep the 4:3 picture shape inside the viewer's area.
    const int w = std::min(size.width(), size.height() * 4 / 3);
    QImage picture = RenderViewer(v.viewer, QSize(w, w * 3 / 4));
    // The training overlay belongs to the reprocessing panel and is laid over the finished scene,
    // at the same size, only while that panel is visible.
    if (v.previewVisible) {
        picture = overlay::RenderPicture(picture, {controller_->trainingSession().overlay()},
                                         picture.size());
    }
    viewer_->setPixmap(QPixmap::fromImage(picture));
    // Starting a running QTimer begins its interval anew. refresh runs so often that without the
    // isActive test the timers could be pushed back again and again and not fire.
    if (controller_->loadTimerRunning() && !loadTimer_->isActive())
        loadTimer_->start();
    if (controller_->monitorRunning() && !monitor_->isActive())
        monitor_->start();
    refreshing_ = false;
}

// The pictures are rendered for the exact size of their labels, so a new window size needs new
// images.
void WorkbenchWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    refresh();
}

// Serves the controls that have no signal of their own for the gesture. Returning true consumes
// the event; false lets the widget handle it as usual.
bool WorkbenchWindow::eventFilter(QObject* watched, QEvent* e) {
    const QString name = watched->objectName();
    if (e->type() == QEvent::MouseButtonRelease) {
        // Releases on the other watched controls pass through, so the widgets' normal handling is
        // not disturbed.
        if (name != "lbl_gausssigma") {
            return false;
        }
        run([this] { controller_->leave(); });
        return true;
    }
    if (e->type() == QEvent::MouseButtonPress && watched == viewer_) {
        // A click on the picture picks a worm for the training.
        const QSize shown = viewer_->pixmap().size();
        // The pixmap sits centred in a label that may be larger. With a label of 900 x 600 and a
        // picture of 800 x 600 the offset is (50, 0), so a click at x = 450 lies at 400, the
        // middle of the picture.
        const QPoint offset((viewer_->width() - shown.width()) / 2,
                            (viewer_->height() - shown.height()) / 2);
        const QPointF at =
            overlay::ToPictureCoordinates(static_cast<QMouseEvent*>(e)->position() - offset, shown);
        run([&] {
            // The session is also told whether the reprocessing panel is open, since clicks arrive
            // here in either case.
            controller_->trainingSession().click(at.x(), at.y(),
                                                 controller_->view().previewVisible);
        });
        return true;
    }
    if (e->type() == QEvent::MouseButtonDblClick && name == "lbl_ip") {
        run([this] { controller_->exploreAcquisition(); });
        return true;
    }
    if (e->type() == QEvent::KeyPress && name == "list_idmark" &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return) {
        run([this] { controller_->drawFinishedTracks(); });
        return true;
    }
    return false;
}

// Wraps a controller call so that its result is shown and a close cannot cut it short. Calls nest
// when a waiting handler lets events run: a playback holds the depth at 1, a STOP press raises it
// to 2 and returns it to 1, and only the playback's own return brings it to 0. Code that calls the
// controller for anything that may wait belongs inside run.
void WorkbenchWindow::run(const std::function<void()>& action) {
    ++pressDepth_;
    action();
    --pressDepth_;
    // Comes after the count is lowered and before the close is considered, so a nested press is
    // shown at once even while the outer handler goes on.
    refresh();
    // Only the outermost call may carry out a postponed close. The flag is cleared first, and the
    // close is queued so that it starts after this call has returned to the event loop.
    if (pressDepth_ == 0 && closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void WorkbenchWindow::closeEvent(QCloseEvent* e) {
    // A handler waiting on the stack (a playback, a mass run, the mode switch, a check's
    // pause) must not have its window destroyed under it: a running job is asked to stop,
    // and the close is carried out once the handler has returned.
    if (pressDepth_ > 0) {
        // Asks only a running job to stop. The handler still has to notice the request and return
        // by itself, and until then the window stays open with the close noted.
        if (controller_->busy())
            controller_->stopProcess();
        closePending_ = true;
        e->ignore();
        return;
    }
    // Set before the timers stop and before onClosed runs, so anything that callback sets off
    // finds refresh already switched off.
    closing_ = true;
    loadTimer_->stop();
    monitor_->stop();
    e->accept();
    // The callback is optional. It runs after the close has been accepted, while the window object
    // still exists.
    if (onClosed)
        onClosed();
}

} // namespace nd::workbench
