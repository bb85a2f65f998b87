// The main window's command, menu and popup identifiers: the ids its menu bar, popup menus and
// toolbar send, and the menus that carry them.
#pragma once

// Menus.
inline constexpr int kMainMenu = 101;         // the menu bar
inline constexpr int kTrackPopupMenu = 6660;  // background of the track list: view, rescan, ...
inline constexpr int kOutputTypeMenu = 6661;  // WAV, RAW, MP3, FLAC, Opus, Ogg
inline constexpr int kBitrateMenu = 6662;     // 32 to 320, VBR
inline constexpr int kTrackEntryMenu = 6663;  // on a track: write it, play it, stop playing
inline constexpr int kFileMenu = 701;         // submenus without an action of their own
inline constexpr int kHelpMenu = 704;

// Commands.
inline constexpr int kCmdSettings = 505;
inline constexpr int kCmdRescan = 506;
inline constexpr int kCmdWriteSelected = 507;
inline constexpr int kCmdNothing = 508;  // answered, with no action
inline constexpr int kCmdCddbSearch = 509;
inline constexpr int kCmdOutputType = 510;  // toolbar button: shows menu 6661
inline constexpr int kCmdPlayTrack = 511;
inline constexpr int kCmdBitrate = 512;  // toolbar button: shows menu 6662
inline constexpr int kCmdWriteThisTrack = 513;
inline constexpr int kCmdStopPlaying = 515;  // also Escape, while a track plays
inline constexpr int kCmdOpenFolder = 516;   // the folder the last write put its files in
inline constexpr int kCmdProductInfo = 700;
inline constexpr int kCmdExit = 703;
inline constexpr int kCmdHelpIndex = 705;
inline constexpr int kCmdRaw = 706;
inline constexpr int kCmdMp3 = 707;
inline constexpr int kCmdWav = 708;
inline constexpr int kCmdSelectAll = 709;
inline constexpr int kCmdFlac = 710;
inline constexpr int kCmdOpus = 711;
inline constexpr int kCmdOgg = 712;  // Ogg Vorbis
inline constexpr int kCmdDetailView = 720;
inline constexpr int kCmdIconView = 730;
inline constexpr int kCmdMiniIcons = 731;
inline constexpr int kCmdVbr = 3501;
// A bit-rate item is 3500 plus the rate in kbit/s.
inline constexpr int kCmdBitrateBase = 3500;
inline constexpr int kCmdBitrateFirst = kCmdBitrateBase + 32;
inline constexpr int kCmdBitrateLast = kCmdBitrateBase + 320;
