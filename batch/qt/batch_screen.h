#pragma once
// The image-set screen ("Form1"): verification and activity processing of one folder of
// recorded frames. The controller holds the state; this window mirrors it.
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "batch/batch_controller.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;
class QFileSystemModel;

namespace nd::batch {

class PictureArea : public QWidget {
public:
    PictureArea(const PictureState& state, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PictureState& state_;
    std::string loadedPath_;
    QImage frame_;
};

class BatchScreen : public QWidget {
public:
    BatchScreen(const std::string& installFolder, platform::Clock& clock,
                platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                QWidget* parent = nullptr);
    ~BatchScreen() override;
    // The screen as the program opens it: with the Qt services, deleted when closed.
    static BatchScreen* Open(const std::string& installFolder);

    BatchController& controller() { return controller_; }
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct OwnedServices;
    BatchScreen(std::unique_ptr<OwnedServices> owned, const std::string& installFolder);
    void build(const std::string& installFolder);
    // The controls in their tab order, each with its connections; then their column.
    void buildFolderControls(const std::string& installFolder);
    void buildVerifyAndProcessButtons();
    void buildRegionAndCounterFields();
    QWidget* buildControlColumn();
    QGridLayout* buildRegionGrid();
    QGridLayout* buildCounterGrid();
    void refresh();
    // Runs a handler; a close asked for while it waited is carried out afterwards.
    void run(const std::function<void()>& handler);

    std::unique_ptr<OwnedServices> owned_;
    BatchController controller_;
    bool closePending_ = false;

    QTreeView* dirList_ = nullptr;
    QFileSystemModel* dirModel_ = nullptr;
    QPushButton* cmdDir_ = nullptr;
    QLineEdit* txtFile_ = nullptr;
    QPushButton* cmdLoad_ = nullptr;
    QPushButton* cmdFiltrar_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QPushButton* cmdProcess_ = nullptr;
    QPushButton* cmdReprocess_ = nullptr;
    QCheckBox* chkMicro_ = nullptr;
    QLineEdit* txtX1_ = nullptr;
    QLineEdit* txtX2_ = nullptr;
    QLineEdit* txtY1_ = nullptr;
    QLineEdit* txtY2_ = nullptr;
    QLineEdit* txtCurrent_ = nullptr;
    QLineEdit* txtMax_ = nullptr;
    QLineEdit* txtActivity_ = nullptr;
    PictureArea* picture_ = nullptr;
    QTimer* timer2_ = nullptr;
};

} // namespace nd::batch
