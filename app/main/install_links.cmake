# Run by `cmake --install`: the link PREFIX/bin/Korvanelle to the installed
# application and the desktop entry whose Exec names that link, both for the
# prefix of this install (CMAKE_INSTALL_PREFIX is the --prefix given, or the
# configured one). The folders come from the install(CODE) before this.
foreach(dir KORVANELLE_BINDIR KORVANELLE_LIBEXEC_DIR KORVANELLE_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

set(bindir "$ENV{DESTDIR}${KORVANELLE_BINDIR_FULL}")
file(RELATIVE_PATH target "${KORVANELLE_BINDIR_FULL}" "${KORVANELLE_LIBEXEC_DIR_FULL}/Korvanelle")
file(MAKE_DIRECTORY "${bindir}")
message(STATUS "Installing: ${bindir}/Korvanelle -> ${target}")
file(CREATE_LINK "${target}" "${bindir}/Korvanelle" SYMBOLIC)

# One Exec argument as the Desktop Entry rules want it: quoted whole, '"',
# '`', '$' and '\' escaped inside the quotes, '%' doubled, then the value's
# own escaping of '\'.
set(exec "${KORVANELLE_BINDIR_FULL}/Korvanelle")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(KORVANELLE_EXEC "${exec}")
set(apps "$ENV{DESTDIR}${KORVANELLE_DATADIR_FULL}/applications")
message(STATUS "Installing: ${apps}/Korvanelle.desktop")
configure_file("${KORVANELLE_DESKTOP_IN}" "${apps}/Korvanelle.desktop" @ONLY)
