# Install rules: the programs, the systemd user unit, the desktop entry and
# icon, the manual pages, the shell completion and the log rotation example, under the install prefix
# (cmake --install --prefix, make install PREFIX=..., or the package's /usr).
include(GNUInstallDirs)

set(SKEDO_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)

# Programs that are not part of this build (the desktop program with
# SKEDO_BUILD_UA=OFF, a client not written yet) are left out.
foreach(program skedoba skedoua skedo)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The unit names the agent by its absolute path, which is known only when the
# prefix is: at install time, not at configure time. Each prefix (and staging
# directory) gets its own copy, so a package build and an install may run at once.
# It goes where the user's systemd looks for that prefix: lib/systemd/user
# under /usr and /usr/local, share/systemd/user elsewhere (~/.local/share/...
# for PREFIX=$HOME/.local).
install(CODE "
  set(SKEDO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  string(MD5 skedo_unit_tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(skedo_unit \"${CMAKE_BINARY_DIR}/dist/\${skedo_unit_tag}/skedoba.service\")
  configure_file(\"${SKEDO_DIST_DIR}/skedoba.service.in\" \"\${skedo_unit}\" @ONLY)
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/*$\")
    set(skedo_unit_dir lib/systemd/user)
  else()
    set(skedo_unit_dir share/systemd/user)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${skedo_unit_dir}\"
       TYPE FILE FILES \"\${skedo_unit}\")
")

if(TARGET skedoua)
  install(FILES ${SKEDO_DIST_DIR}/skedoua.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${SKEDO_DIST_DIR}/skedoua.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

install(FILES ${SKEDO_DIST_DIR}/skedoba.1 ${SKEDO_DIST_DIR}/skedoua.1 ${SKEDO_DIST_DIR}/skedo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SKEDO_DIST_DIR}/skedo.db.5
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# Shell completion where bash-completion and zsh look for it. zsh reads the
# packages' share/zsh/vendor-completions under /usr and its own
# share/zsh/site-functions under /usr/local; under a home prefix the README
# tells which fpath line reads it.
install(FILES ${SKEDO_DIST_DIR}/completion/skedo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME skedo)
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/*$\")
    set(skedo_zsh_dir share/zsh/vendor-completions)
  else()
    set(skedo_zsh_dir share/zsh/site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${skedo_zsh_dir}\"
       TYPE FILE FILES \"${SKEDO_DIST_DIR}/completion/_skedo\")
")
install(FILES ${SKEDO_DIST_DIR}/logrotate.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The database header sends its reader to the README; its pictures come along.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
file(GLOB SKEDO_DOC_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${SKEDO_DOC_PICTURES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
