// Running a scan from the GUI thread: the scan runs beside it while the GUI thread waits with
// its event loop running (user input held back), so the scan's posted messages, status texts
// and boxes are handled and nothing waits on the GUI thread in vain.
#pragma once

#include "services/messages.h"

// Empties the client's track list, then StartScan for it; returns when the scan has ended.
void RunScan(Hwnd client);
// True while RunScan waits for a scan (its event loop runs timers meanwhile).
bool ScanRunning();
