/*
 * Builds the parameter fields and buttons and ties them to a ParameterPanel, which holds the
 * values. Typing and clicks go from the widgets to the panel; refresh() carries texts and the
 * manual frame's visibility back. The constructor first creates a field for each key, then places
 * them by looking them up in fields_, and ends with a refresh() to fill them. Writing a field from
 * code does not report back to the panel, so the two directions cannot feed each other.
 */
#include "training/qt/parameter_panel_widget.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nd::training {

namespace {

// Field names by key.
constexpr const char* kFieldNames[kWorkbenchKeys] = {"txt_x1",
                                                     "txt_x2",
                                                     "txt_y1",
                                                     "txt_y2",
                                                     "txt_npix",
                                                     "txt_pixmin",
                                                     "txt_pixmax",
                                                     "txt_pixtol",
                                                     "txt_umbralmin",
                                                     "txt_umbralmax",
                                                     "txt_umbraltol",
                                                     "txt_lenmin",
                                                     "txt_lenmax",
                                                     "txt_lentol",
                                                     "txt_umbral_analisis",
                                                     "txt_umb_an_tol",
                                                     "txt_maxtravel",
                                                     "txt_psize",
                                                     "txt_gauss_mean_min",
                                                     "txt_gauss_mean_max",
                                                     "txt_gauss_mean_tol",
                                                     "txt_gauss_sigma_min",
                                                     "txt_gauss_sigma_max",
                                                     "txt_gauss_sigma_tol"};

// The text is read as UTF-8, and the parent deletes the label.
QLabel* Caption(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    return l;
}

// Calls a function when a field loses focus.
class FocusOutFilter : public QObject {
public:
    FocusOutFilter(std::function<void()> f, QObject* parent) : QObject(parent), f_(std::move(f)) {}
    // The function runs before the watched field handles the event itself. The base class returns
    // false, so the event still reaches the field and its normal focus handling goes on.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusOut) {
            f_();
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> f_;
};

} // namespace

// Creates the field as a child of this widget without placing it; a layout may later move it to
// another parent. The key is both the index in fields_ and the one its edits are reported under,
// so it must be below kWorkbenchKeys.
QLineEdit* ParameterPanelWidget::makeField(int key, const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMinimumWidth(48);
    fields_[static_cast<std::size_t>(key)] = e;
    // textEdited is emitted for the user's typing but not for setText(), so refresh() does not
    // send its texts back as edits. With textChanged it would.
    QObject::connect(e, &QLineEdit::textEdited, this,
                     [this, key](const QString& t) { panel_.setText(key, t.toStdString()); });
    return e;
}

ParameterPanelWidget::ParameterPanelWidget(ParameterPanel& panel, bool withGauss, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    setObjectName("frm_parameters");
    // The layout code below takes fields from fields_ by key, so they must exist before it runs.
    // The names are paired by position: kFieldNames has to stay in key order.
    for (int k = 0; k < kWorkbenchKeys; ++k) {
        makeField(k, kFieldNames[k]);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Plate position: the window's nudging buttons.
    auto* plate = new QGroupBox("Plate Position", this);
    plate->setObjectName("frm_plate");
    plateLayout_ = new QVBoxLayout(plate);
    auto* nudges = new QGridLayout();
    const auto nudgeButton = [&](const char* name, const char* caption, Nudge n, int row, int col) {
        auto* b = new QPushButton(caption, plate);
        b->setObjectName(name);
        b->setMaximumWidth(44);
        // The handler outlives this constructor, so it captures the nudge by value; a reference to
        // the parameter would dangle by the first click.
        QObject::connect(b, &QPushButton::clicked, this, [this, n] { panel_.nudge(n); });
        nudges->addWidget(b, row, col);
    };
    // The names are historical: "down" moves the window up, "up" moves it down.
    nudgeButton("cmd_offset_down", "^", Nudge::Up, 0, 1);
    nudgeButton("cmd_offset_left", "<", Nudge::Left, 1, 0);
    nudgeButton("cmd_offset_right", ">", Nudge::Right, 1, 2);
    nudgeButton("cmd_offset_up", "v", Nudge::Down, 2, 1);
    plateLayout_->addLayout(nudges);
    outer->addWidget(plate);

    // Box size, plate size and the "..." button.
    auto* row = new QHBoxLayout();
    row->addWidget(Caption("Box Size =", this));
    row->addWidget(fields_[bs]);
    row->addWidget(Caption("Size[mm]", this));
    row->addWidget(fields_[mm]);
    auto* more = new QPushButton("...", this);
    more->setObjectName("cmd_mas");
    more->setMaximumWidth(36);
    QObject::connect(more, &QPushButton::clicked, this, [this] { panel_.toggleManualPanel(); });
    row->addWidget(more);
    outer->addLayout(row);
    // The panel already has the typed text from textEdited; leaving the field is reported
    // separately, so that half-typed sizes do not trigger that step. The filter belongs to this
    // widget and is deleted with it.
    fields_[mm]->installEventFilter(
        new FocusOutFilter([this] { panel_.plateSizeLostFocus(); }, this));

    // Every field for manual editing.
    manual_ = new QFrame(this);
    manual_->setObjectName("frm_manual");
    manual_->setFrameShape(QFrame::StyledPanel);
    // Adding fields to this layout makes them children of the manual frame, so they show and hide
    // with it. Box size and plate size sit in the row above and stay visible.
    auto* g = new QGridLayout(manual_);
    g->addWidget(Caption("Tolerance", manual_), 0, 3);
    g->addWidget(Caption("X axis", manual_), 1, 0);
    g->addWidget(fields_[xs], 1, 1);
    g->addWidget(fields_[xe], 1, 2);
    g->addWidget(Caption("Y axis", manual_), 2, 0);
    g->addWidget(fields_[ys], 2, 1);
    g->addWidget(fields_[ye], 2, 2);
    // Places a low, a high and a tolerance field in columns 1 to 3 of one row, which puts the
    // tolerance under the caption in column 3.
    const auto triple = [&](int r, const char* caption, int lo, int hi, int tol) {
        g->addWidget(Caption(caption, manual_), r, 0);
        g->addWidget(fields_[static_cast<std::size_t>(lo)], r, 1);
        g->addWidget(fields_[static_cast<std::size_t>(hi)], r, 2);
        g->addWidget(fields_[static_cast<std::size_t>(tol)], r, 3);
    };
    triple(3, "Pixels", pl, ph, pt);
    triple(4, "Threshold", tl, th, tt);
    triple(5, "XY Lenght", ll, lh, lt);
    // There is a single limit here, so column 2 stays empty and the tolerance keeps to its own
    // column.
    g->addWidget(Caption("Analysis_thr", manual_), 6, 0);
    g->addWidget(fields_[al], 6, 1);
    g->addWidget(fields_[at], 6, 3);
    g->addWidget(Caption("max_travel", manual_), 7, 0);
    g->addWidget(fields_[mt], 7, 1);
    if (withGauss) {
        triple(8, "GaussAvrg", gl, gh, gt);
        triple(9, "GaussSigma", dl, dh, dt);
    } else {
        // These fields are in no layout and would otherwise appear at the widget's top-left
        // corner, over other controls. They are hidden but kept, because refresh() goes through
        // all keys. The loop relies on the keys from gl to dt being consecutive.
        for (int k = gl; k <= dt; ++k) {
            fields_[static_cast<std::size_t>(k)]->hide();
        }
    }
    outer->addWidget(manual_);
    // Comes last because it needs both the fields and the manual frame.
    refresh();
}

void ParameterPanelWidget::refresh() {
    for (int k = 0; k < kWorkbenchKeys; ++k) {
        auto* e = fields_[static_cast<std::size_t>(k)];
        const QString t = QString::fromStdString(panel_.text(k));
        // setText() moves the cursor to the end and clears the undo history, so a field that
        // already shows the right text is left alone. This lets refresh() run while the user is
        // typing in the middle of a field.
        if (e->text() != t) {
            e->setText(t);
        }
    }
    // The panel decides whether the frame shows; the "..." button only asks it to switch, and the
    // change appears here.
    manual_->setVisible(panel_.manualPanelVisible());
}

} // namespace nd::training
