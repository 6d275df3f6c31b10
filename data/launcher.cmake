# Writes the launcher at install time, from GP_SOURCE_DESKTOP through GP_BINARY_DIR into the
# prefix's GP_DATADIR; the program is in the prefix's GP_BINDIR.
#
# The launcher names the program by its name where the system's PATH finds it, and by its full
# path for a per-user or other install. A path with blanks, quotes or other characters that are
# reserved in an Exec key is quoted and escaped the way desktop entries require.
set(gp_path "${CMAKE_INSTALL_PREFIX}/${GP_BINDIR}/glimmerpad2")
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?$")
  set(GP_EXEC glimmerpad2)
  set(GP_TRYEXEC glimmerpad2)
else()
  # TryExec is a plain value: only its backslashes are escaped.
  string(REPLACE "\\" "\\\\" GP_TRYEXEC "${gp_path}")
  set(arg "${gp_path}")
  string(REPLACE "\\" "\\\\" arg "${arg}")
  string(REPLACE "\"" "\\\"" arg "${arg}")
  string(REPLACE "`" "\\`" arg "${arg}")
  string(REPLACE "$" "\\$" arg "${arg}")
  string(REPLACE "%" "%%" arg "${arg}")
  if(gp_path MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    set(arg "\"${arg}\"")
  endif()
  # The value of a key escapes its backslashes once more.
  string(REPLACE "\\" "\\\\" GP_EXEC "${arg}")
endif()
configure_file("${GP_SOURCE_DESKTOP}" "${GP_BINARY_DIR}/desktop/glimmerpad2.desktop" @ONLY)
file(INSTALL "${GP_BINARY_DIR}/desktop/glimmerpad2.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${GP_DATADIR}/applications")
