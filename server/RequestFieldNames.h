// The names of a web request's fields by index, as the host copies them into a TXMLRequest, and
// the time the application server started.
#pragma once

#include <array>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace voxa {

/// The request field names by index; entry 26 has no name.
inline constexpr std::array<std::string_view, 30> kRequestFieldNames = {
    /*  0 */ "METHOD", "SERVER_PROTOCOL", "URL", "QUERY_STRING", "PATH_INFO",
    /*  5 */ "PATH_TRANSLATED", "HTTP_CACHE_CONTROL", "HTTP_DATE", "HTTP_ACCEPT", "HTTP_FROM",
    /* 10 */ "HTTP_HOST", "HTTP_IF_MODIFIED_SINCE", "HTTP_REFERER", "HTTP_USER_AGENT", "HTTP_CONTENT_ENCODING",
    /* 15 */ "CONTENT_TYPE", "CONTENT_LENGTH", "CONTENT", "HTTP_CONTENT_VERSION", "HTTP_DERIVED_FROM",
    /* 20 */ "HTTP_EXPIRES", "HTTP_TITLE", "REMOTE_ADDR", "REMOTE_HOST", "SCRIPT_NAME",
    /* 25 */ "SERVER_PORT", "", "HTTP_CONNECTION", "HTTP_COOKIE", "HTTP_AUTHORIZATION",
};

/// The local date and time at which the server library was loaded.
TDateTime ApplicationStartTime() noexcept;

}  // namespace voxa
