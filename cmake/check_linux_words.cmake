# Checks that no text a user or an agent can receive names the Mac's parts ("menu bar", "Keychain",
# "macOS", "this Mac"); run as a test (`cmake -DSOURCE_DIR=<repo> -P`). On this system the panel
# lives in the tray and saved logins in the keyring.
#
# Read: the string literals of the program's sources (tests and comments aside), and the skill the
# program installs into the agents. A literal without a space is a name, not prose (an error
# kind's debug name, a file name such as "norvane-macos"), and is not read.

cmake_minimum_required(VERSION 3.25)

set(words "[Mm][Ee][Nn][Uu][ -][Bb][Aa][Rr]|[Kk][Ee][Yy][Cc][Hh][Aa][Ii][Nn]|macOS|(^|[^A-Za-z])Mac([^A-Za-z]|$)")
set(failures "")

set(sources "")
foreach(module async common common-api search desktop-common macos ui)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${module}/*.h" "${SOURCE_DIR}/${module}/*.cc")
  list(FILTER found EXCLUDE REGEX "/tests/")
  list(APPEND sources ${found})
endforeach()

foreach(source IN LISTS sources)
  file(READ "${source}" text)
  if(NOT text MATCHES "${words}")
    continue()
  endif()
  # Whole-line comments go; a quotation mark as a character literal would pair the wrong quotes.
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "\n" text "${text}")
  string(REPLACE "'\"'" "" text "${text}")
  string(REPLACE "'\\\"'" "" text "${text}")
  string(REGEX MATCHALL "\"([^\"\\\\\n]|\\\\.)*\"" literals "${text}")
  foreach(literal IN LISTS literals)
    if(literal MATCHES " " AND literal MATCHES "${words}")
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      string(APPEND failures "${shown}: ${literal}\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE skill "${SOURCE_DIR}/desktop-common/agents/norvane-skills/*")
foreach(source IN LISTS skill)
  file(STRINGS "${source}" lines REGEX "${words}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    string(APPEND failures "${shown}: ${line}\n")
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Texts that name the Mac's parts:\n${failures}")
endif()
