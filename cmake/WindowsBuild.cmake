# The Windows build (cross-compiled with cmake/mingw-w64-x86_64.cmake): one static executable
# over Windows' own libraries and a static libcurl (HTTP, Schannel) from the set-up cache.
set(KIVRA_WIN_CACHE "$ENV{KIVRA_WIN_CACHE}" CACHE PATH "Where scripts/setup-windows.sh keeps libcurl")
if(NOT KIVRA_WIN_CACHE)
    if(DEFINED ENV{XDG_CACHE_HOME})
        set(KIVRA_WIN_CACHE "$ENV{XDG_CACHE_HOME}/kivra-win")
    else()
        set(KIVRA_WIN_CACHE "$ENV{HOME}/.cache/kivra-win")
    endif()
endif()
if(NOT EXISTS ${KIVRA_WIN_CACHE}/curl/lib/libcurl.a)
    message(FATAL_ERROR "No libcurl for mingw in ${KIVRA_WIN_CACHE}: run scripts/setup-windows.sh")
endif()

# Windows 7 API level and up; no min/max macros in the way of std::min.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN CURL_STATICLIB)
add_link_options(-static)

add_library(kivra_curl STATIC IMPORTED)
set_target_properties(kivra_curl PROPERTIES
    IMPORTED_LOCATION ${KIVRA_WIN_CACHE}/curl/lib/libcurl.a
    INTERFACE_INCLUDE_DIRECTORIES ${KIVRA_WIN_CACHE}/curl/include
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32;secur32;iphlpapi;wldap32;normaliz")

# What every component compiles against.
add_library(kivra_deps INTERFACE)
target_include_directories(kivra_deps INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(kivra_deps INTERFACE kivra_curl winhttp wintrust crypt32 bcrypt shell32
                      ws2_32 synchronization)
target_compile_definitions(kivra_deps INTERFACE KIVRA_DEFAULT_SERVER_URL="${UPDATE_SERVER_URL}")

# GoogleTest from Debian's source (libgtest-dev installs it), built for mingw here;
# it names its targets GTest::gtest, GTest::gtest_main and GTest::gmock itself.
set(KIVRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KIVRA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# cpp-httplib for the suites' test server: the single header from Debian's source package
# (Debian's binary package splits it into a header and a Linux library), kept in the set-up cache.
if(NOT EXISTS ${KIVRA_WIN_CACHE}/httplib/httplib.h)
    message(FATAL_ERROR "No httplib.h in ${KIVRA_WIN_CACHE}: run scripts/setup-windows.sh")
endif()
add_library(kivra_httplib INTERFACE)
target_include_directories(kivra_httplib SYSTEM INTERFACE ${KIVRA_WIN_CACHE}/httplib)
target_link_libraries(kivra_httplib INTERFACE ws2_32 crypt32)

# The suites run under Wine: 64-bit, with its prefix from the set-up cache.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
