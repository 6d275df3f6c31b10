#include "platform/controls/captions.h"

#include "platform/controls/label.h"
#include "platform/fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace gp {

namespace {

// Etched disabled text, as the program's desktop drew it, for the captions the style draws.
class DesktopLook final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_EtchDisabledText)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The room a button's style leaves for its caption, in pixels.
int captionRoom(const QAbstractButton* b) {
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        element = QStyle::SE_RadioButtonContents;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect r = b->style()->subElementRect(element, &opt, b);
    // A push button's caption stands clear of its bevel.
    return element == QStyle::SE_PushButtonContents ? r.width() - 4 : r.width();
}

} // namespace

void installDesktopLook() {
    static bool installed = false;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    installed = true;
    QApplication::setStyle(new DesktopLook(QApplication::style()->name()));
}

void fitCaptions(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = dynamic_cast<Label*>(w)) {
            // A left-aligned caption ends before a neighbour that starts within its box on the
            // same rows ("Glimmerpad 2" before "Version 1.21"): their boxes overlap by design,
            // their texts did not in the design face.
            int room = l->QWidget::width();
            if (l->alignment() == Align::Left)
                for (const QObject* o : l->parent()->children())
                    if (const auto* n = dynamic_cast<const Label*>(o);
                        n && n != l && n->x() > l->x() && n->x() < l->x() + room &&
                        n->y() < l->y() + l->QWidget::height() &&
                        l->y() < n->y() + n->QWidget::height())
                        room = n->x() - l->x() - 2;
            l->fitCaption(room);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            const QFont f = b->font();
            b->setFont(fittedFont(f, {b->text()}, QSize(captionRoom(b), linePitch(f))));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->ensurePolished(); // a frame takes its title then
            const QFont f = g->font();
            // The title stands between the frame's corners.
            if (!g->title().isEmpty())
                g->setFont(fittedFont(f, {g->title()}, QSize(g->width() - 16, linePitch(f))));
        }
    }
}

void fitHiddenLabels(QWidget* root) {
    for (QLabel* w : root->findChildren<QLabel*>())
        if (auto* l = dynamic_cast<Label*>(w))
            l->fitIfHidden();
}

} // namespace gp
