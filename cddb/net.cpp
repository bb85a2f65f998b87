#include "cddb/net.h"

NetConn::~NetConn() {
    NetClose(this);
}

std::int32_t NetConnect(NetConn*, const char*, std::uint16_t) {
    return 0;
}
std::int32_t NetSend(NetConn*, const char*, std::int32_t) {
    return -1;
}
std::int32_t NetReceive(NetConn*, char*, std::int32_t) {
    return -1;
}
char* NetReadLine(NetConn*, char*, std::int32_t) {
    return nullptr;
}
std::int32_t NetClose(NetConn* conn) {
    conn->connected = 0;
    return 0;
}
const char* SocketErrorText(std::int32_t) {
    return nullptr;
}
const char* ResolverErrorText(std::int32_t) {
    return nullptr;
}
void NetCopyState(NetConn* to, const NetConn& from) {
    to->connected = from.connected;
    to->lastSocketError = from.lastSocketError;
    to->lastResolverError = from.lastResolverError;
}
void NetSetTimeouts(std::int32_t, std::int32_t) {}
std::int32_t NetConnectTimeoutMs() {
    return kDefaultNetTimeoutMs;
}
std::int32_t NetIoTimeoutMs() {
    return kDefaultNetTimeoutMs;
}
