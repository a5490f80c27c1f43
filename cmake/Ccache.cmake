# Compiles through ccache where it is installed, so that a second build from another clone on
# the same machine compiles nothing again. Paths are taken relative to the clone and the build
# folder is left out of the hash; the precompiled header and __DATE__-free sources allow the
# sloppiness.
find_program(VSH_CCACHE ccache)
if(VSH_CCACHE)
    get_filename_component(vsh_ccache_base "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    set(vsh_ccache_launcher
        env CCACHE_BASEDIR=${vsh_ccache_base} CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${VSH_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${vsh_ccache_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${vsh_ccache_launcher})
endif()
