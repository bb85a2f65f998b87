#include "cddb/http.h"

std::int32_t HttpOpen(HttpConn*, const char*, const char*) {
    return 0;
}
std::int32_t HttpGet(HttpConn*, std::int32_t, const char*) {
    return -1;
}
std::int32_t HttpSendRequest(HttpConn*, const char*, const char*, std::int32_t, const char*,
                             const char*) {
    return 0;
}
std::int32_t HttpParseHeaders(HttpConn*) {
    return -1;
}
std::int32_t HttpReadBody(HttpConn*, char*, std::int32_t) {
    return -1;
}
char* HttpReadLine(HttpConn*, char*, std::int32_t) {
    return nullptr;
}
void TrimValue(char*) {}
