#pragma once
// The face that writes the Japanese captions, and fonts fitted to the boxes laid out for the
// design face, which is narrower than the faces Linux desktops ship in its place.
#include <QFont>
#include <QSize>
#include <QStringList>

class QTextLayout;

namespace gp {

// Starts fontconfig and its choice of a Japanese face on a thread of their own, while the
// toolkit starts: the first caption then finds them ready. Before the first QApplication.
void startFontLookUp();
// Lists the faces for the toolkit and decides the captions' face on a thread of their own, while
// the windows are built (the toolkit's font database serves every thread). After QApplication.
void startFaceListing();

// Font faces to ask for, in order: the design face where it is installed, else the face that
// fontconfig gives for Japanese, in its Japanese variant where the face has regional ones.
QStringList japaneseUiFaces();
QFont designFont(double points, bool bold);

// Lines of a caption stand one em apart, with the first baseline where the design face puts
// it, whatever ascent and descent a substitute face declares: the layouts leave one em a line.
int linePitch(const QFont& font);
int firstBaseline(const QFont& font);

// Lays a caption out in lines of the given width at the pitch above.
void layoutCaption(QTextLayout& layout, int width, Qt::Alignment align);
// The lines that a caption takes at a width, broken as the labels break them.
QStringList wrappedLines(const QFont& font, const QString& text, int width);

// Whether each of the texts fits the box in the font, as the fitting below decides it.
bool captionsFit(const QFont& font, const QStringList& texts, QSize box);
// The font, narrowed and, where narrowing is not enough, stepped down in size, so that each
// of the texts fits the box (one line when the box holds one). Decided once per font, texts and
// box, and cached for the run.
QFont fittedFont(const QFont& font, const QStringList& texts, QSize box);

} // namespace gp
