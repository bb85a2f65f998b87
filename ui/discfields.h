// The disc-level tag fields of the main window: the year spin button and the genre list.
#pragma once

class QComboBox;
class TextSpin;

// "None", then "1901" up to the current year; kept until shutdown with the length it had.
struct YearList {
    char** texts = nullptr;
    int count = 0;
};

YearList FillYearList(TextSpin* field);
// For a given year, so that the turn of a year can be checked.
YearList MakeYearList(int currentYear);
void FreeYearList(YearList& list);

// The 147 genre names in table order, appended, so a list index is the genre number.
void FillGenreList(QComboBox* list);
// Selects the first genre equal to name, ignoring case; nothing changes when none matches.
// The caller keeps (and releases) its text.
void SelectGenreByName(QComboBox* list, const char* name);
