// The toolbar's output type and bit rate: the two buttons, the menus that set them, and the
// choice kept in the profile.
#pragma once

#include <string>

#include "ui/commands.h"

class QMenu;
class QWidget;
class Toolbar;
struct RunSettings;

inline constexpr int kOutputTypeButton = kCmdOutputType;
inline constexpr int kBitrateButton = kCmdBitrate;

// The toolbar whose buttons the functions below set and read: set by the main client once it has
// filled its toolbar, null again when the client goes.
void SetOutputToolbar(Toolbar* toolbar);
Toolbar* OutputToolbar();

// The buttons as the profile stores the choice ("WAV" and "128" without one); the bit rate
// shows for MP3 alone.
void ShowStoredOutputChoice(Toolbar* toolbar);
void SetOutputType(QWidget* client, int command);
void SetBitrateText(const char* text);
void SaveOutputChoice();
// The type button's text cut to three characters ("WAV", "MP3", "FLA"); empty without a toolbar.
std::string OutputTypeText();
// A write's kind and bit rate as the buttons show them (the bit rate for MP3 alone, else 0);
// nothing changes without a toolbar.
void ReadOutputChoice(RunSettings* settings);

// The menus of the two buttons: "MP3" is offered only while the configured encoder plug-in can
// be used; "VBR" as the plug-in and the settings allow, just before the menu shows.
void UpdateMp3Item(QMenu* typeMenu);
void PrepareBitrateMenu(QMenu* bitrateMenu);
