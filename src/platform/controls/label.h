#pragma once
#include "platform/color.h"
#include "platform/controls/geometry.h"
#include "platform/fonts.h"

#include <QGlyphRun>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QPointer>
#include <QStringList>
#include <QTextLayout>
#include <QWindow>

#include <memory>
#include <optional>
#include <vector>

namespace gp {

enum class Align { Left = 0, Right = 1, Center = 2 };

class Label final : public QLabel, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    Label() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption = {});

    QString caption() const { return m_caption; }
    void setCaption(const QString& c);
    OleColor foreColor() const { return m_fore; }
    void setForeColor(OleColor c);
    OleColor backColor() const { return m_back; }
    void setBackColor(OleColor c);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool t);
    void setBorder(bool single);
    QString tag() const { return m_tag; }
    void setTag(const QString& t) { m_tag = t; }
    Align alignment() const { return m_align; }
    void setAlignment(Align a);
    // The size asked for; the font drawn may be narrowed or stepped down to fit the label.
    double fontSize() const { return m_fitOn ? m_baseFont.pointSizeF() : font().pointSizeF(); }
    void setFontSize(double points);
    void setDesignFont(double points, bool bold) { setFont(designFont(points, bold)); }
    // The texts the label's font is fitted to, whatever caption it shows: the widest text that
    // the label is laid out for ("88:88:88" for a clock). Without them, the caption at the
    // window's load.
    void setFitTexts(const QStringList& texts);
    // The caption at the window's load, within room pixels of width when given.
    void fitCaption(int room = -1);
    // A label hidden by the program is fitted when it is shown, or by this; the same font.
    void fitIfHidden();
    void setVisible(bool visible) override;
    // A changed caption is sent to the screen at once, without a repaint of the window: for the
    // clock's labels, which change every second over a picture that does not.
    void setPutsAtOnce(bool on) { m_putsAtOnce = on; }
    // Where such a label's pixels go: the window's part on the X server, or a test's stand-in.
    struct Screen {
        // The label's part inside its window, in its own coordinates; none without a screen.
        std::optional<QRect> (*part)(QWidget* w);
        // Sends `rect`, within that part, of `pixels`, an image of the label's size, over the
        // label's place.
        bool (*put)(QWidget* w, const QImage& pixels, const QRect& rect);
    };
    static Screen& screen();

    MouseHandlers mouse;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void geometryApplied() override { refit(); }

private:
    void showCaption();
    void applyPalette();
    // Only the characters whose ink reaches `within` where one is given.
    void drawCaption(QPainter& p, const QRect& within = {}) const;
    struct PlacedChar;
    void drawPlaced(QPainter& p, const PlacedChar* from, const PlacedChar* to,
                    const QRect& within) const;
    QRect inkBounds() const;
    void refit();
    void fitNow();
    void forgetLayout();
    void forgetPlace();
    void forgetGlyphs();
    bool putCaption();
    bool putWhole(const QRect& inside);
    void copyUnder(const QRect& r);
    QPainter& putPainter(QRgb pen);
    void paintChanged(const QRect& changed, QRgb pen);
    bool composeChanged(const QRect& changed, QRgb pen);
    size_t drawnAlone(const PlacedChar& pc, const QRect& span, QRgb pen);
    bool coveredFromAbove() const;
    QRect captionRect() const;
    bool placeChars() const;
    struct ShapedChar;
    const ShapedChar* shaped(char16_t c) const;
    const ShapedChar* findShaped(char16_t c) const;
    static bool shapesAlone(const ShapedChar& a, char16_t b);
    QRect inkSpan(const PlacedChar& pc) const;
    void checkPairs(char16_t c) const;

    QString m_caption;
    QString m_tag;
    OleColor m_fore = color::SysButtonText;
    QRgb m_penRgb = 0; // m_fore as the palette has it
    OleColor m_back = color::SysButtonFace;
    bool m_transparent = false;
    Align m_align = Align::Left;
    // The pixels that a transparent label's glyphs cover, found when a neighbour's repaint
    // first reaches under the label, and kept while caption, font, size and alignment stay.
    QRect m_ink;
    bool m_inkKnown = false;
    // The caption laid out and shaped, kept under the same conditions: the clock's labels are
    // drawn again every second, mostly with the text they had.
    mutable std::unique_ptr<QTextLayout> m_layout;
    // Each character shaped once in the label's font, for a one-line caption whose characters
    // shape alone as they do beside each other: drawn from these, a clock's caption is never
    // shaped again.
    struct ShapedChar {
        std::unique_ptr<QTextLayout> layout;
        int advance = 0;  // 1/64 pixel
        int inkLeft = 0;  // pixels from the pen, with a pixel more on each side for the pen's
        int inkRight = 0; // fraction; an empty span for a character without ink
        QList<QGlyphRun> runs;
        // Of a character in one face, that face's glyphs and their places from the pen.
        QRawFont face;
        std::vector<quint32> glyphs;
        std::vector<QPointF> places;
        // The characters that may follow this one and whether the two shape as each alone.
        std::vector<std::pair<char16_t, bool>> before;
    };
    // Side by side, so that finding a character reads one short run of memory.
    mutable std::vector<char16_t> m_charKeys;
    mutable std::vector<std::unique_ptr<ShapedChar>> m_chars;
    struct PlacedChar {
        char16_t c;
        int x; // 1/64 pixel from the label's left
        const ShapedChar* shape;
        bool operator==(const PlacedChar& o) const { return c == o.c && x == o.x; }
    };
    mutable std::vector<PlacedChar> m_placed;
    mutable std::vector<PlacedChar> m_placedBefore;
    mutable int m_placedTop = 0;
    mutable QList<quint32> m_runGlyphs;
    mutable QList<QPointF> m_runPlaces;
    mutable bool m_placedKnown = false;
    mutable std::optional<QRect> m_captionRect;
    mutable bool m_placedUsable = false;
    // What lies under the label on screen, made by the window without the caption, and the
    // characters last sent over it; kept until a repaint reaches the label or another label
    // sends pixels of its own.
    QImage m_under;
    QImage m_putPixels;
    std::optional<QPainter> m_putPainter;
    std::optional<QRgb> m_putPen;
    std::vector<PlacedChar> m_putChars;
    // Each character drawn alone at its place over m_under, in the pen m_alonePen: a new second
    // is laid together from these where no two characters' ink meets on a pixel, without a
    // painter.
    struct DrawnAlone {
        char16_t c;
        int x, top;
        QRect span;
        QImage pixels;
    };
    std::vector<DrawnAlone> m_alone;
    QRgb m_alonePen = 0;
    std::vector<size_t> m_composing;
    QRegion m_clip; // the label's part that its parent and window leave, made with m_under
    quint64 m_underMark = 0;
    bool m_underKnown = false;
    bool m_drawingUnder = false;
    QFont m_baseFont; // as set, before fitting
    QStringList m_fitTexts;
    int m_fitRoom = -1; // pixels, or -1 for the label's own width
    bool m_fitOn = false;
    bool m_fitting = false;
    bool m_fitWaits = false; // asked for while the label was hidden
    bool m_putsAtOnce = false;
    // The screen shows a caption that the window's backing store does not have yet; the window
    // watched for the expose that would show the store.
    bool m_storeBehind = false;
    QPointer<QWindow> m_exposeWatched;
};

} // namespace gp
