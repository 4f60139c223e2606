/*
 * Builds the batch window and keeps its widgets in step with the controller's view. Typing writes
 * straight into the view, buttons and the 100 ms timer call the controller through run(), and
 * refresh() copies the view back into the widgets. The picture area paints from the controller's
 * picture state whenever it is updated. A close asked for while the controller is busy is put off:
 * closeEvent() sets closePending_, and run() closes the window once the controller is idle again.
 */
#include "batch/qt/batch_screen.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "batch/qt/picture_render.h"
#include "platform/qt/accessible_names.h"
#include "platform/qt/qt_services.h"

namespace nd::batch {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

PictureArea::PictureArea(const PictureState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setMinimumSize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PictureArea::paintEvent(QPaintEvent*) {
    // The decoded frame is kept until the path changes, because repaints come far more often than
    // new frames: every refresh() asks for one.
    if (state_.kind == PictureState::Kind::Frame && state_.framePath != loadedPath_) {
        loadedPath_ = state_.framePath;
        frame_ = QImage(Q(loadedPath_));
    }
    // The largest 4:3 area in the middle: frames and their reductions are all 4:3, and
    // stretching them to the window's shape would bend the plate outline.
    QSize area(width(), width() * 3 / 4);
    // In a widget of 800 x 300 the full width would need 600 rows, so the height decides instead:
    // the area becomes 400 x 300 and is drawn at x = 200, y = 0.
    if (area.height() > height()) {
        area = QSize(height() * 4 / 3, height());
    }
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    painter.drawImage((width() - area.width()) / 2, (height() - area.height()) / 2,
                      RenderPicture(state_, area, frame_));
}

// The services of a screen made by Open(). The header only declares this type, which keeps the Qt
// service classes out of it.
struct BatchScreen::OwnedServices {
    platform::QtClock clock;
    platform::QtDialogs dialogs;
    platform::QtProcessStarter starter;
};

// Here the services belong to the caller and owned_ stays empty.
BatchScreen::BatchScreen(const std::string& installFolder, platform::Clock& clock,
                         platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                         QWidget* parent)
    : QWidget(parent), controller_(installFolder, clock, dialogs, starter) {
    build(installFolder);
}

// The controller is built from the services in owned_, so owned_ must stay declared before
// controller_ in the class: members are constructed in that order and destroyed in reverse, which
// keeps the services alive as long as the controller.
BatchScreen::BatchScreen(std::unique_ptr<OwnedServices> owned, const std::string& installFolder)
    : QWidget(nullptr), owned_(std::move(owned)),
      controller_(installFolder, owned_->clock, owned_->dialogs, owned_->starter) {
    owned_->dialogs.setParent(this);
    // Qt deletes the window after an accepted close, so a pointer from Open() must not be used or
    // deleted after that.
    setAttribute(Qt::WA_DeleteOnClose);
    build(installFolder);
}

// Defined here because the unique_ptr can delete OwnedServices only where that type is complete.
BatchScreen::~BatchScreen() = default;

BatchScreen* BatchScreen::Open(const std::string& installFolder) {
    return new BatchScreen(std::make_unique<OwnedServices>(), installFolder);
}

void BatchScreen::build(const std::string& installFolder) {
    setObjectName("Frm_processmulti");
    setWindowTitle("Form1");

    // The controls are made in their tab order, then laid out beside the picture.
    buildFolderControls(installFolder);
    buildVerifyAndProcessButtons();
    buildRegionAndCounterFields();
    // The area holds a reference to the state it is given, so a change there needs only an
    // update() to show.
    picture_ = new PictureArea(controller_.picture(), this);
    picture_->setObjectName("Picture1");
    timer2_ = new QTimer(this);
    timer2_->setObjectName("Timer2");
    timer2_->setInterval(100);
    // The tick goes through run() like a button click, so it too refreshes the widgets and carries
    // out a close that was put off.
    connect(timer2_, &QTimer::timeout, this, [this] { run([this] { controller_.tick(); }); });

    QWidget* leftPanel = buildControlColumn();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(leftPanel);
    layout->addWidget(picture_, 1);
    resize(1000, 526); // a 4:3 picture area beside the controls

    // Lets the controller show progress while one of its handlers is still running. It is set only
    // now because refresh() touches the widgets made above.
    controller_.onChanged = [this] {
        refresh();
        picture_->update();
    };
    refresh();
    platform::SetAccessibleNames(this);
    timer2_->start();
}

// The folder's path with "..." and the folder tree it opens, and LOAD.
void BatchScreen::buildFolderControls(const std::string& installFolder) {
    dirModel_ = new QFileSystemModel(this);
    dirModel_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    dirModel_->setRootPath(QDir::rootPath());
    dirList_ = new QTreeView(this);
    dirList_->setObjectName("Dir_list1");
    dirList_->setModel(dirModel_);
    // Column 0 holds the folder names; the model's other columns are not wanted in this narrow
    // list.
    for (int c = 1; c < dirModel_->columnCount(); ++c) {
        dirList_->hideColumn(c);
    }
    dirList_->header()->hide();
    const QModelIndex start = dirModel_->index(Q(installFolder));
    dirList_->setCurrentIndex(start);
    dirList_->scrollTo(start);
    dirList_->expand(start);
    dirList_->setMinimumHeight(240);
    // Opening a folder brings its subfolders into view.
    connect(dirList_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        dirList_->scrollTo(index, QAbstractItemView::PositionAtTop);
    });
    dirList_->hide();
    // Connected once the start folder is current, so showing it chooses nothing.
    connect(dirList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                // The model gives paths with forward slashes; the controller gets them with the
                // platform's own separators.
                controller_.chooseFolder(
                    QDir::toNativeSeparators(dirModel_->filePath(index)).toStdString());
                refresh();
            });

    cmdDir_ = new QPushButton("...", this);
    cmdDir_->setObjectName("cmd_dir");
    cmdDir_->setFixedWidth(40);
    connect(cmdDir_, &QPushButton::clicked, this, [this] {
        // The controller only flips the state in its view; refresh() then shows or hides the tree.
        // The scroll comes after that, when the tree is visible.
        controller_.toggleDirList();
        refresh();
        if (dirList_->isVisible()) {
            dirList_->scrollTo(dirList_->currentIndex(), QAbstractItemView::PositionAtCenter);
        }
    });
    txtFile_ = new QLineEdit(this);
    txtFile_->setObjectName("txt_file");
    // textEdited reports typing only, not setText(), so refresh() can fill the box without the
    // text coming back here as an edit. The other boxes rely on the same signal.
    connect(txtFile_, &QLineEdit::textEdited, this,
            [this](const QString& t) { controller_.view().file = t.toStdString(); });
    cmdLoad_ = new QPushButton("LOAD", this);
    cmdLoad_->setObjectName("cmd_load");
    connect(cmdLoad_, &QPushButton::clicked, this, [this] { run([this] { controller_.load(); }); });
}

// The damaged-frame check with its stop, PROCESS, REPROCESS and the microbeam box.
void BatchScreen::buildVerifyAndProcessButtons() {
    cmdFiltrar_ = new QPushButton("Filtrar Archivos con errores", this);
    cmdFiltrar_->setObjectName("cmd_filtrar");
    cmdStop_ = new QPushButton("stop", this);
    cmdStop_->setObjectName("cmd_stop");
    cmdProcess_ = new QPushButton("PROCESS", this);
    cmdProcess_->setObjectName("cmd_process");
    cmdReprocess_ = new QPushButton("REPROCESS", this);
    cmdReprocess_->setObjectName("cmd_reprocess_paths");
    cmdReprocess_->setToolTip("Not available");
    chkMicro_ = new QCheckBox("Microbeam mode", this);
    chkMicro_->setObjectName("chk_micro");
    connect(cmdFiltrar_, &QPushButton::clicked, this,
            [this] { run([this] { controller_.verify(); }); });
    // Needs no run(): if a check is waiting at this moment, the run() that started it refreshes
    // the screen when it returns.
    connect(cmdStop_, &QPushButton::clicked, this, [this] { controller_.stopVerify(); });
    connect(cmdProcess_, &QPushButton::clicked, this,
            [this] { run([this] { controller_.process(); }); });
    // Unlike textEdited, toggled also fires when refresh() sets the box, but then it only writes
    // the view's own value back.
    connect(chkMicro_, &QCheckBox::toggled, this,
            [this](bool on) { controller_.view().micro = on; });
}

// The region's X and Y limits, the frame counters and the activity; typing in one
// reaches the controller's view at once.
void BatchScreen::buildRegionAndCounterFields() {
    // Each call creates its box at once, so the order of the calls below is the tab order.
    const auto box = [this](const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(width);
        return e;
    };
    txtX1_ = box("txt_x1", 60);
    txtX2_ = box("txt_x2", 60);
    txtY1_ = box("txt_y1", 60);
    txtY2_ = box("txt_y2", 60);
    txtCurrent_ = box("txt_current", 70);
    txtMax_ = box("txt_max", 70);
    txtActivity_ = box("txt_activity", 90);
    txtActivity_->setReadOnly(true);
    // The pointer to member names the view's text that a box edits. The inner lambda captures it
    // by value because the connection outlives this function.
    const auto bind = [this](QLineEdit* e, std::string BatchView::*field) {
        connect(e, &QLineEdit::textEdited, this,
                [this, field](const QString& t) { controller_.view().*field = t.toStdString(); });
    };
    bind(txtCurrent_, &BatchView::current);
    bind(txtMax_, &BatchView::max);
    // The region texts sit one level deeper, in view().region, so they need a helper with their
    // own member type.
    const auto bindRegion = [this](QLineEdit* e, std::string RegionTexts::*field) {
        connect(e, &QLineEdit::textEdited, this, [this, field](const QString& t) {
            controller_.view().region.*field = t.toStdString();
        });
    };
    bindRegion(txtX1_, &RegionTexts::x1);
    bindRegion(txtX2_, &RegionTexts::x2);
    bindRegion(txtY1_, &RegionTexts::y1);
    bindRegion(txtY2_, &RegionTexts::y2);
}

// The controls' column, top to bottom: folder, LOAD, region, microbeam, the check,
// counters, PROCESS and REPROCESS.
QWidget* BatchScreen::buildControlColumn() {
    // Arranges widgets that already exist, so the three functions that create them must have run
    // before.
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(txtFile_, 1);
    folderRow->addWidget(cmdDir_);
    QGridLayout* region = buildRegionGrid();
    QGridLayout* counters = buildCounterGrid();
    auto* verifyRow = new QHBoxLayout;
    verifyRow->addWidget(cmdFiltrar_, 1);
    verifyRow->addWidget(cmdStop_);

    auto* left = new QVBoxLayout;
    left->addLayout(folderRow);
    // The tree takes the spare height while it is shown. When it is hidden, the stretch at the end
    // takes it instead and keeps the controls at the top.
    left->addWidget(dirList_, 1);
    left->addWidget(cmdLoad_);
    left->addLayout(region);
    left->addWidget(chkMicro_);
    left->addSpacing(8);
    left->addLayout(verifyRow);
    left->addSpacing(8);
    left->addLayout(counters);
    left->addWidget(cmdProcess_);
    left->addWidget(cmdReprocess_);
    left->addStretch();

    auto* leftPanel = new QWidget(this);
    // Setting the layout also makes the widgets in it children of the panel.
    leftPanel->setLayout(left);
    leftPanel->setFixedWidth(300);
    return leftPanel;
}

QGridLayout* BatchScreen::buildRegionGrid() {
    auto* region = new QGridLayout;
    auto* xLabel = new QLabel("X-Limits", this);
    auto* yLabel = new QLabel("Y-Limits", this);
    region->addWidget(xLabel, 0, 0);
    region->addWidget(txtX1_, 0, 1);
    region->addWidget(txtX2_, 0, 2);
    region->addWidget(yLabel, 1, 0);
    region->addWidget(txtY1_, 1, 1);
    region->addWidget(txtY2_, 1, 2);
    // The empty fourth column takes the spare width, which keeps the boxes next to their labels.
    region->setColumnStretch(3, 1);
    return region;
}

QGridLayout* BatchScreen::buildCounterGrid() {
    auto* counters = new QGridLayout;
    counters->addWidget(new QLabel("Frame", this), 0, 0);
    counters->addWidget(txtCurrent_, 0, 1);
    counters->addWidget(new QLabel("Last frame", this), 1, 0);
    counters->addWidget(txtMax_, 1, 1);
    counters->addWidget(new QLabel("ACTIVITY=", this), 2, 0);
    counters->addWidget(txtActivity_, 2, 1);
    counters->setColumnStretch(2, 1);
    return counters;
}

void BatchScreen::refresh() {
    const auto& v = controller_.view();
    const auto set = [](QLineEdit* e, const std::string& text) {
        // setText() moves the cursor to the end, and refresh() runs at every timer tick, so
        // writing an unchanged text would disturb the operator while typing.
        if (e->text() != Q(text)) {
            e->setText(Q(text));
        }
    };
    dirList_->setVisible(v.dirListVisible);
    cmdDir_->setText(Q(v.dirCaption));
    set(txtFile_, v.file);
    set(txtX1_, v.region.x1);
    set(txtX2_, v.region.x2);
    set(txtY1_, v.region.y1);
    set(txtY2_, v.region.y2);
    set(txtCurrent_, v.current);
    set(txtMax_, v.max);
    set(txtActivity_, v.activity);
    cmdProcess_->setText(Q(v.processCaption));
    chkMicro_->setChecked(v.micro);
    picture_->update();
}

// Handlers can nest, since a timer tick may arrive while another handler waits. The inner run()
// then finds the controller still busy and leaves a pending close to a later one.
void BatchScreen::run(const std::function<void()>& handler) {
    handler();
    refresh();
    if (closePending_ && !controller_.busy()) {
        // Cleared first because close() enters closeEvent() again at once, this time with the
        // controller idle.
        closePending_ = false;
        close();
    }
}

void BatchScreen::closeEvent(QCloseEvent* event) {
    // Stopping comes before the busy test so that a waiting handler is told to end, and the
    // stopped timer starts no further ticks meanwhile.
    controller_.stopAll();
    timer2_->stop();
    if (controller_.busy()) {
        // A handler is inside a wait: the screen goes once it has returned.
        closePending_ = true;
        event->ignore();
        return;
    }
    // Reached only when the close goes through; an attempt that was put off does not call it.
    if (onClosed) {
        onClosed();
    }
    event->accept();
}

} // namespace nd::batch
