// xmcd record lines: key=value lines of a CDDB disc record, parsed into the session's texts.
#pragma once

#include "cddb/session.h"

// Cuts line at its first "#" outside double quotes. Returns line.
char* StripComment(char* line);
// Adds the value of one record line (DTITLE, EXTD, TTITLEn, EXTTn; other keys are ignored) to
// the session's texts. The line is modified (comment stripped).
void ParseRecordLine(CddbSession* session, char* line);
