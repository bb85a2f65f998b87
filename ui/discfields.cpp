/*
 * Prepares the choices for the year and genre fields. The year texts are C strings on the heap,
 * owned by the YearList that FillYearList returns and released by FreeYearList; the genre names
 * become list rows in table order, which SelectGenreByName then searches by their text.
 */
#include "ui/discfields.h"

#include <QComboBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "grab/id3tag.h"
#include "resources/texts.h"
#include "services/textstore.h"
#include "ui/textspin.h"

namespace {
char* CopyText(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}
}  // namespace

YearList MakeYearList(int currentYear) {
    YearList list;
    // Entry n stands for the year 1900 + n: 2024 gives n = 124 and 125 entries with the one for no
    // year. A year before 1900 leaves that entry alone.
    int n = currentYear - 1900;
    if (n < 0)
        n = 0;
    // Zeroed, so an entry whose copy fails is simply null, which free accepts.
    list.texts = static_cast<char**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(char*)));
    if (list.texts == nullptr)
        return list;
    list.count = n + 1;
    // Only its number reaches a tag (a text without one gives 0), so the word may be any
    // language's.
    list.texts[0] = CopyText(ProgramMessage(kMsgYearNone));
    for (int i = 1; i <= n; ++i) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%4d", 1900 + i);
        list.texts[i] = CopyText(buffer);
    }
    return list;
}

YearList FillYearList(TextSpin* field) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    YearList list = MakeYearList(local.tm_year + 1900);
    if (field != nullptr)
        field->SetArray(list.texts, list.count);
    return list;
}

// The list is left empty, so a second call does nothing.
void FreeYearList(YearList& list) {
    for (int i = 0; i < list.count && list.texts != nullptr; ++i)
        std::free(list.texts[i]);
    std::free(list.texts);
    list.texts = nullptr;
    list.count = 0;
}

void FillGenreList(QComboBox* list) {
    // Filling an empty list would select its first entry; the selection stays as it was.
    int selected = list->currentIndex();
    for (int i = 0; i < kGenreCount; ++i) {
        const char* name = GenreName(i);
        // A missing name still takes a row; skipping it would shift the later genres off their
        // numbers.
        list->addItem(QString::fromLatin1(name != nullptr ? name : ""));
    }
    list->setCurrentIndex(selected);
}

void SelectGenreByName(QComboBox* list, const char* name) {
    if (list == nullptr || name == nullptr)
        return;
    QString wanted = QString::fromUtf8(name);
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return;
        }
    }
}
