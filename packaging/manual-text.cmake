# Renders the manual page as plain text, for the Windows package:
#   cmake -DGROFF=groff -DMANUAL=meshcvt.1 -DTEXT=meshcvt.txt -P manual-text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${MANUAL} OUTPUT_FILE ${TEXT}
  COMMAND_ERROR_IS_FATAL ANY)
