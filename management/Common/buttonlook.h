#pragma once
// The look of the program's buttons: SVG icons drawn at the size they are
// shown, a primary and a secondary text button, a visible disabled state.
#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

class QPushButton;

namespace zvlook {

// Background and text of one state of a text button.
struct Colours {
    QColor background, text;
};

// The capture button's states.
extern const Colours kPrimary, kPrimaryHover, kPrimaryPressed, kPrimaryDisabled;
// Text buttons on the dark settings panel.
extern const Colours kSecondary, kSecondaryHover, kSecondaryPressed, kSecondaryDisabled;
// Background of a disabled icon button.
extern const QColor kIconDisabled;

// Contrast ratio of two colours, 1 to 21 (relative luminance, sRGB).
double contrastRatio(const QColor& a, const QColor& b);

// An SVG rendered at size (and at twice the size for dense screens), in its
// own colours or, with a valid tint, in that colour; disabled in disabledTint
// when valid. A missing or unreadable file gives a null icon.
QIcon svgIcon(const QString& path, const QSize& size, const QColor& tint = QColor(),
              const QColor& disabledTint = QColor());

// Style sheet of an icon-only button: the SVG drawn into the contents (the
// hover and pressed states show activeIcon), a background per state and a
// grey background while disabled.
QString iconButtonStyle(int radius, const QString& icon, const QString& activeIcon, const QColor& normal,
                        const QColor& hover, const QColor& pressed, int padding = 4);

// Text button with a leading icon in the text's colour.
void makePrimaryButton(QPushButton* button, const QString& text, const QString& iconPath);
void makeSecondaryButton(QPushButton* button, const QString& text, const QString& iconPath);

}  // namespace zvlook
