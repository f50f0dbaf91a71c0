cmake_minimum_required(VERSION 3.20)
# Raw Lua C API work (lua_* / luaL_* calls, the bridge's lua::detail) belongs to the bridge
# (src/platform/lua), the native modules (src/modules) and the *_bind.cpp files beside the classes they
# bind; core files reach Lua only through the bridge's public types. Run as a test:
#   cmake -DRH_SOURCE_DIR=<source tree> -P check_lua_use.cmake
#
# Known exceptions, each with why it is still there. A listed file that no longer does raw Lua work is an
# error too, so the list only shrinks.
set(RH_LUA_USE_EXCEPTIONS
  # The content check compiles every packed script in a bare state of its own, apart from the host's.
  "src/app/content_check.cpp"
)

if(NOT RH_SOURCE_DIR)
  message(FATAL_ERROR "RH_SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE sources RELATIVE ${RH_SOURCE_DIR} ${RH_SOURCE_DIR}/src/*.cpp ${RH_SOURCE_DIR}/src/*.h)
list(SORT sources)
set(errors "")
set(seen "")
foreach(f ${sources})
  if(f MATCHES "_bind\\.cpp$" OR f MATCHES "^src/platform/lua/" OR f MATCHES "^src/modules/")
    continue()
  endif()
  file(STRINGS ${RH_SOURCE_DIR}/${f} hits REGEX "(^|[^A-Za-z0-9_])(lua|luaL)_[a-z][A-Za-z0-9_]*[ \t]*\\(|lua::detail")
  if(hits)
    if(f IN_LIST RH_LUA_USE_EXCEPTIONS)
      list(APPEND seen ${f})
    else()
      list(GET hits 0 first)
      string(STRIP "${first}" first)
      string(APPEND errors "\n  ${f}: ${first}")
    endif()
  endif()
endforeach()
foreach(ex ${RH_LUA_USE_EXCEPTIONS})
  if(NOT ex IN_LIST seen)
    string(APPEND errors "\n  ${ex} no longer does raw Lua work: remove it from RH_LUA_USE_EXCEPTIONS")
  endif()
endforeach()
if(errors)
  message(FATAL_ERROR "raw Lua work outside the bridge, the modules and *_bind.cpp files:${errors}")
endif()
