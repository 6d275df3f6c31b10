#include "platform/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#ifdef GP_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace gp {

namespace {

const QString kDesignFace = QStringLiteral("ＭＳ Ｐゴシック");

// Faces with regional variants name the region last; Japanese captions want the Japanese
// forms of the kanji that the regions write differently.
// Faces that come in a fixed and a proportional cut name the proportional one "PGothic"; the
// design face is such a proportional cut.
QString japaneseVariant(const QString& family) {
    static constexpr QStringView kRegions[] = {u"HK", u"TC", u"SC", u"KR", u"CN", u"TW"};
    QStringList others;
    const QStringView region = QStringView(family).right(2);
    const QChar before = family.size() > 2 ? family.at(family.size() - 3) : QChar(u' ');
    if (std::find(std::begin(kRegions), std::end(kRegions), region) != std::end(kRegions) &&
        !before.isLetterOrNumber() && before != u'_')
        others << family.chopped(2) + QStringLiteral("JP");
    if (family.endsWith(u"Gothic") && !family.endsWith(u"PGothic"))
        others << family.chopped(6) + QStringLiteral("PGothic");
    // Installed faces only: an alias of fontconfig's would name some other face.
    const QStringList installed = others.isEmpty() ? QStringList() : QFontDatabase::families();
    for (const QString& other : others)
        if (installed.contains(other, Qt::CaseInsensitive))
            return other;
    return family;
}

// The first proportional face in fontconfig's order for Japanese that covers Japanese: the
// desktop's own choice, as its configuration ranks the faces.
QString fontconfigJapaneseFace() {
    QString found;
#ifdef GP_HAVE_FONTCONFIG
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    if (!pattern)
        return found;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    const auto* ja = reinterpret_cast<const FcChar8*>("ja");
    for (int i = 0; fonts && i < fonts->nfont && found.isEmpty(); ++i) {
        FcPattern* f = fonts->fonts[i];
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(f, FC_LANG, 0, &langs) != FcResultMatch ||
            FcLangSetHasLang(langs, ja) != FcLangEqual)
            continue;
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(f, FC_SPACING, 0, &spacing);
        if (spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL)
            continue;
        FcChar8* family = nullptr;
        if (FcPatternGetString(f, FC_FAMILY, 0, &family) == FcResultMatch)
            found = QString::fromUtf8(reinterpret_cast<const char*>(family));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
#endif
    return found;
}

// The look-up started ahead; joined before the toolkit asks fontconfig anything, since two
// threads starting fontconfig at once would each load its configuration.
struct LookUpAhead {
    std::thread worker;
    QString face;
    std::thread listing; // the toolkit's list of faces, made while the windows are built
    ~LookUpAhead() {
        if (listing.joinable())
            listing.join();
        join();
    }
    void join() {
        if (worker.joinable())
            worker.join();
    }
};

LookUpAhead& lookUpAhead() {
    static LookUpAhead ahead;
    return ahead;
}

} // namespace

void startFontLookUp() {
#ifdef GP_HAVE_FONTCONFIG
    LookUpAhead& ahead = lookUpAhead();
    if (ahead.worker.joinable())
        return;
    // Where no thread can be had, the first caption looks the face up itself.
    try {
        ahead.worker = std::thread([&ahead] {
            FcInit();
            ahead.face = fontconfigJapaneseFace();
        });
    } catch (const std::system_error&) {
    }
#endif
}

void startFaceListing() {
    LookUpAhead& ahead = lookUpAhead();
    if (ahead.listing.joinable())
        return;
    try {
        ahead.listing = std::thread([] { japaneseUiFaces(); });
    } catch (const std::system_error&) {
    }
}

QStringList japaneseUiFaces() {
    static const QStringList faces = [] {
        LookUpAhead& ahead = lookUpAhead();
        const bool lookedUp = ahead.worker.joinable();
        ahead.join();
        // Only faces that are installed: a missing first face would otherwise be replaced by
        // the system's default font before the others are tried.
        if (QFontDatabase::hasFamily(kDesignFace))
            return QStringList{kDesignFace};
        QString face = lookedUp ? ahead.face : fontconfigJapaneseFace();
        if (face.isEmpty())
            for (const QString& f : QFontDatabase::families(QFontDatabase::Japanese))
                if (!QFontDatabase::isFixedPitch(f)) {
                    face = f;
                    break;
                }
        return face.isEmpty() ? QStringList{} : QStringList{japaneseVariant(face)};
    }();
    return faces;
}

QFont designFont(double points, bool bold) {
    QFont f;
    f.setFamilies(japaneseUiFaces());
    f.setPointSizeF(points);
    f.setBold(bold);
    // The full width named, as the fitting names it: a font left at any width is an engine of
    // its own for the same glyphs, loaded by the first control that measures it.
    f.setStretch(QFont::Unstretched);
    return f;
}

int linePitch(const QFont& font) {
    // The em in whole pixels; the design face's ascent and descent add up to it.
    return std::max(1, QFontInfo(font).pixelSize());
}

int firstBaseline(const QFont& font) {
    // Ideographs stand in the em box from 0.88 em above the baseline to 0.12 em below it.
    return int(std::lround(linePitch(font) * 0.88));
}

void layoutCaption(QTextLayout& layout, int width, Qt::Alignment align) {
    QTextOption option(align);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const int pitch = linePitch(layout.font()), base = firstBaseline(layout.font());
    layout.beginLayout();
    int i = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++i) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, i * pitch + base - line.ascent()));
    }
    layout.endLayout();
}

QStringList wrappedLines(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    layoutCaption(layout, width, Qt::AlignLeft);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << text.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    return lines;
}

namespace {

// Whether the texts fit the box in the font, and the widest line's need over the room: where
// a narrower face would start to fit, were the widths to shrink with it.
struct Fit {
    bool fits = true;
    qreal need = 0;
};

Fit measure(const QFont& font, const QStringList& texts, QSize box) {
    const int maxLines = std::max(1, box.height() / linePitch(font));
    const QFontMetricsF fm(font);
    Fit fit;
    // A one-line caption keeps its ink a pixel clear of both edges, as the design face's side
    // bearings do; its ink may reach beyond its advance in a substitute face.
    const qreal room = maxLines == 1 ? box.width() - 2 : box.width();
    for (const QString& t : texts) {
        const QStringList lines = wrappedLines(font, t, box.width());
        if (lines.size() > maxLines)
            fit.fits = false;
        for (const QString& l : lines) {
            const QString line = l.trimmed();
            const QRectF ink = fm.boundingRect(line);
            const qreal advance = fm.horizontalAdvance(line);
            const qreal width = std::max(advance, ink.right()) - std::min<qreal>(0, ink.left());
            if (width > room)
                fit.fits = false;
            fit.need = std::max(fit.need, room > 0 ? width / room : 2.0);
        }
        if (lines.size() > maxLines)
            fit.need = std::max(fit.need, qreal(lines.size()) / maxLines);
    }
    return fit;
}

constexpr int kWidest = 100, kNarrowest = 80, kStep = 2;

} // namespace

bool captionsFit(const QFont& font, const QStringList& texts, QSize box) {
    return measure(font, texts, box).fits;
}

QFont fittedFont(const QFont& font, const QStringList& texts, QSize box) {
    if (texts.isEmpty() || box.isEmpty())
        return font;
    const QString key = font.key() + u'|' + texts.join(u'\n') + u'|' +
                        QString::number(box.width()) + u'x' + QString::number(box.height());
    static QHash<QString, QFont> decided;
    if (const auto it = decided.constFind(key); it != decided.cend())
        return *it;
    // Narrower first, which keeps the type's height; a smaller size only when the face
    // narrowed to four fifths still does not fit. The widest width that fits is wanted; each
    // width tried loads a font engine, so the search starts where the full width's overflow
    // says the texts begin to fit and walks from there: narrower fonts never fit worse.
    auto at = [&font](double points, int stretch) {
        QFont f = font;
        f.setPointSizeF(points);
        f.setStretch(stretch);
        return f;
    };
    QFont best = font;
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
    for (double p = points; p >= std::max(5.0, points / 2); p -= 0.5) {
        best = at(p, kWidest);
        const Fit full = measure(best, texts, box);
        if (full.fits)
            break;
        int s = int(std::floor(kWidest / full.need / kStep)) * kStep;
        s = std::clamp(s, kNarrowest, kWidest - kStep);
        if (captionsFit(at(p, s), texts, box)) {
            while (s + kStep < kWidest && captionsFit(at(p, s + kStep), texts, box))
                s += kStep;
        } else {
            do
                s -= kStep;
            while (s >= kNarrowest && !captionsFit(at(p, s), texts, box));
            if (s < kNarrowest) {
                best = at(p, kNarrowest);
                continue;
            }
        }
        best = at(p, s);
        break;
    }
    decided.insert(key, best);
    return best;
}

} // namespace gp
