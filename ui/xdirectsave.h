// The source side of X Direct Save (XdndDirectSave0) and of delayed rendering on X11, beside
// Qt's own XDND drag: the suggested name on the drag's source window, and the target's requests
// for XdndDirectSave0 and text/uri-list, answered once the tracks are written. Off X11 these do
// nothing and Qt asks the drag's data itself.
#pragma once

#include <string>

class TrackDrop;

// True when the program runs on X11, where the requests below come through here.
bool XdsAvailable();
// A drag of drop is about to run: once it has started, its source window carries the
// suggested name, and from then on the drop answers its target's requests. Requests still
// waiting for an earlier drop are refused.
void XdsBeginDrag(TrackDrop* drop, const std::string& suggestedName);
// The drag has ended, dropped or not: requests that came meanwhile are served (or, with no
// drop, refused) now.
void XdsEndDrag(bool dropped);
// drop is going away: its waiting requests are refused and no later one reaches it.
void XdsForgetDrop(const TrackDrop* drop);
