# SQLite, compiled into the log report from its own release (the amalgamation), which
# scripts/install-deps fetches, checks against its pinned SHA-256 and unpacks outside the source
# tree: nothing more to ship, and one source for the native and both Windows builds.
if(TARGET vsh_sqlite)
    return()
endif()
set(vsh_sqlite_release sqlite-autoconf-3520000)
if(DEFINED ENV{VSH_DEPS_DIR})
    set(vsh_deps_dir "$ENV{VSH_DEPS_DIR}")
else()
    set(vsh_deps_dir "$ENV{HOME}/.cache/vistalyne-deps")
endif()
set(VSH_SQLITE_DIR "${vsh_deps_dir}/${vsh_sqlite_release}" CACHE PATH
    "SQLite's amalgamation, as scripts/install-deps unpacks it")
if(NOT EXISTS "${VSH_SQLITE_DIR}/sqlite3.c" OR NOT EXISTS "${VSH_SQLITE_DIR}/.vsh-sha256")
    message(FATAL_ERROR "SQLite's source is not in ${VSH_SQLITE_DIR}: run scripts/install-deps")
endif()
enable_language(C)
add_library(vsh_sqlite STATIC "${VSH_SQLITE_DIR}/sqlite3.c")
target_include_directories(vsh_sqlite SYSTEM PUBLIC "${VSH_SQLITE_DIR}")
# What the report does not use is left out; the threads the report starts never share a
# connection without its own lock, but the library stays safe for them all the same.
target_compile_definitions(vsh_sqlite PRIVATE SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION
                           SQLITE_OMIT_DEPRECATED SQLITE_OMIT_SHARED_CACHE
                           SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_LIKE_DOESNT_MATCH_BLOBS
                           SQLITE_DEFAULT_FOREIGN_KEYS=0)
# The same flags whatever the build type (the sanitized build's too), so ccache compiles it once
# a width; its path is left out of the binaries, as the clone's is.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_DEBUG "-O2 -DNDEBUG")
get_filename_component(vsh_sqlite_parent "${VSH_SQLITE_DIR}" DIRECTORY)
target_compile_options(vsh_sqlite PRIVATE -w -ffile-prefix-map=${vsh_sqlite_parent}/=)
