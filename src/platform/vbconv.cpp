#include "platform/vbconv.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace gp {
namespace {

double roundHalfEven(double v) {
    // std::nearbyint follows the current rounding mode, which is to-nearest-even by default;
    // say so explicitly so that a library that changed the mode cannot change our results.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return r;
}

template <typename T> std::optional<T> toIntRounded(double v) {
    if (std::isnan(v))
        return std::nullopt;
    const double r = roundHalfEven(v);
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(r);
}

template <typename T> T toIntClamped(double v) {
    if (std::isnan(v))
        return 0;
    const double r = roundHalfEven(v);
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

bool skippable(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

template <typename At> double parseLeading(qsizetype n, At at) {
    qsizetype i = 0;
    auto skip = [&] {
        while (i < n && skippable(at(i)))
            ++i;
    };
    std::string s; // the number with the skipped characters taken out, for strtod
    skip();
    if (i < n && (at(i) == u'+' || at(i) == u'-')) {
        s += char(at(i));
        ++i;
        skip();
    }
    // Digits, with the skippable characters between them left out.
    auto digits = [&](std::string& into) {
        bool any = false;
        while (i < n) {
            if (isDigit(at(i))) {
                into += char(at(i));
                any = true;
            } else if (!skippable(at(i))) {
                break;
            }
            ++i;
        }
        return any;
    };
    bool anyDigit = digits(s);
    if (i < n && at(i) == u'.') {
        s += '.';
        ++i;
        anyDigit = digits(s) || anyDigit;
    }
    if (!anyDigit)
        return 0.0;
    if (i < n && (at(i) == u'e' || at(i) == u'E' || at(i) == u'd' || at(i) == u'D')) {
        ++i;
        std::string e = "e";
        skip();
        if (i < n && (at(i) == u'+' || at(i) == u'-')) {
            e += char(at(i));
            ++i;
        }
        if (digits(e))
            s += e;
    }
    return std::strtod(s.c_str(), nullptr);
}

} // namespace

std::optional<std::int16_t> toInt16(double v) { return toIntRounded<std::int16_t>(v); }
std::optional<std::int32_t> toInt32(double v) { return toIntRounded<std::int32_t>(v); }
std::int16_t toInt16Clamped(double v) { return toIntClamped<std::int16_t>(v); }
std::int32_t toInt32Clamped(double v) { return toIntClamped<std::int32_t>(v); }

double leadingNumber(QByteArrayView text) {
    return parseLeading(text.size(), [&](qsizetype i) { return char16_t(uchar(text[i])); });
}

double leadingNumber(QStringView text) {
    return parseLeading(text.size(), [&](qsizetype i) { return text[i].unicode(); });
}

QByteArray profileNumberText(double v) {
    QByteArray digits;
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        digits = QByteArray::number(qint64(v));
    else
        digits = QByteArray::number(v, 'g', 7);
    if (!digits.startsWith('-'))
        digits.prepend(' ');
    return digits;
}

QString labelNumberText(int v) { return QString::number(v); }

} // namespace gp
