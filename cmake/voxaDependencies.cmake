# The system libraries the framework links, found through pkg-config. Included by the build and,
# installed beside it, by voxaConfig.cmake, so both name the same imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
foreach(dep
    "ICU;icu-uc;icu-i18n" "LIBXML2;libxml-2.0" "LIBXSLT;libxslt;libexslt" "CURL;libcurl"
    "SQLITE3;sqlite3" "ODBC;odbc" "LIBCRYPTO;libcrypto" "LIBSSL;libssl" "ZLIB;zlib"
    "MHD;libmicrohttpd")
  list(POP_FRONT dep prefix)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${dep})
  endif()
endforeach()
