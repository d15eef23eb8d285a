// The theme's colours, one line each: VANTRELL_THEME_COLOUR(name, 0xRRGGBB).
// Each is Theme::name in code and @name in a style sheet (Theme::styleSheet),
// and scripts/check-ui-theme reads the names from here, so a new colour is
// one line here and nothing else. Every include defines VANTRELL_THEME_COLOUR
// first (and undefines it after); hence no include guard.
// clang-format off
VANTRELL_THEME_COLOUR(background, 0x121212)
VANTRELL_THEME_COLOUR(surface, 0x1E1E1E)
VANTRELL_THEME_COLOUR(border, 0x333333)
VANTRELL_THEME_COLOUR(accent, 0xBB86FC)
VANTRELL_THEME_COLOUR(hover, 0x2A2A2A)
VANTRELL_THEME_COLOUR(deepPurpleAccent, 0x7C4DFF)
VANTRELL_THEME_COLOUR(muted, 0x9E9E9E)
// The accent tones of the tool pages (Material's A200 shades).
VANTRELL_THEME_COLOUR(orangeAccent, 0xFFAB40)
VANTRELL_THEME_COLOUR(blueAccent, 0x448AFF)
VANTRELL_THEME_COLOUR(greenAccent, 0x69F0AE)
VANTRELL_THEME_COLOUR(redAccent, 0xFF5252)
// Panels of the tool pages: a lighter ground with a darker grey line.
VANTRELL_THEME_COLOUR(panelBorder, 0x424242)
VANTRELL_THEME_COLOUR(field, 0x2A2A2A)

// Greys between the grounds and the texts.
VANTRELL_THEME_COLOUR(inputBar, 0x161616)
VANTRELL_THEME_COLOUR(control, 0x2C2C2C)            // settings' choice lists
VANTRELL_THEME_COLOUR(raised, 0x3A3A3A)             // disabled fills, slider tracks, picked rows
VANTRELL_THEME_COLOUR(divider, 0x444444)            // field outlines and separators
VANTRELL_THEME_COLOUR(disabledGlyph, 0x4A4A4A)
VANTRELL_THEME_COLOUR(subtle, 0x555555)             // focus rings and glyphs that should barely show
VANTRELL_THEME_COLOUR(disabledIcon, 0x5C5C5C)
VANTRELL_THEME_COLOUR(dimText, 0x757575)
VANTRELL_THEME_COLOUR(disabledText, 0x777777)
VANTRELL_THEME_COLOUR(disabledLabel, 0x888888)
VANTRELL_THEME_COLOUR(softText, 0xBDBDBD)
VANTRELL_THEME_COLOUR(light, 0xE0E0E0)

// Hover shades of the accents.
VANTRELL_THEME_COLOUR(accentHover, 0xC9A0FD)
VANTRELL_THEME_COLOUR(accentHoverGround, 0x33264A)
VANTRELL_THEME_COLOUR(pickedGround, 0x3A2F5C)       // a chosen row or a pressed toggle
VANTRELL_THEME_COLOUR(deepPurpleHover, 0x8C63FF)
VANTRELL_THEME_COLOUR(headerButtonHover, 0x8E65FF)
VANTRELL_THEME_COLOUR(builderButtonHover, 0x8C62FF)

// Warnings, errors and confirmations.
VANTRELL_THEME_COLOUR(dangerHover, 0x3A1F1F)        // ground of a hovered delete button
VANTRELL_THEME_COLOUR(danger, 0xD32F2F)             // a destructive button
VANTRELL_THEME_COLOUR(errorText, 0xEF5350)
VANTRELL_THEME_COLOUR(warningText, 0xFFB74D)
VANTRELL_THEME_COLOUR(errorNotice, 0xC62828)
VANTRELL_THEME_COLOUR(successNotice, 0x2E7D32)
VANTRELL_THEME_COLOUR(engineNoticeGround, 0x2A1F14)
VANTRELL_THEME_COLOUR(engineNoticeBorder, 0x8D6E63)
VANTRELL_THEME_COLOUR(green, 0x4CAF50)              // success marks and info lines
VANTRELL_THEME_COLOUR(red, 0xF44336)                // listening mark and error lines
VANTRELL_THEME_COLOUR(warningGlyph, 0xFFA726)
VANTRELL_THEME_COLOUR(errorOnBand, 0xFFCDD2)        // a light red that reads on a card's dark band

// The canvas: node kinds, ports and states.
VANTRELL_THEME_COLOUR(tealAccent, 0x009688)
VANTRELL_THEME_COLOUR(deepOrangeAccent, 0xFF6E40)
VANTRELL_THEME_COLOUR(blueGrey, 0x607D8B)
VANTRELL_THEME_COLOUR(blueGreyLight, 0x90A4AE)
VANTRELL_THEME_COLOUR(lightBlueAccent, 0x40C4FF)
VANTRELL_THEME_COLOUR(purpleAccent, 0xE040FB)
VANTRELL_THEME_COLOUR(running, 0xFFFF00)
VANTRELL_THEME_COLOUR(dotBorder, 0x101010)

// Switches.
VANTRELL_THEME_COLOUR(trackOff, 0x5A5A5A)
VANTRELL_THEME_COLOUR(knobDisabled, 0x6E6E6E)

// Message bubbles and their text.
VANTRELL_THEME_COLOUR(deepest, 0x0B0B0B)            // code blocks and the log panel
VANTRELL_THEME_COLOUR(sourceBox, 0x1A1A1A)
VANTRELL_THEME_COLOUR(bubbleDark, 0x242424)
VANTRELL_THEME_COLOUR(link, 0x82B1FF)
VANTRELL_THEME_COLOUR(linkOnAccent, 0x311B92)
VANTRELL_THEME_COLOUR(inlineCodeOnAccent, 0x1B5E20)
// clang-format on
