# Runs one corpus program through sablex and compares what it printed and
# its exit code with what is expected.
# CODE and EXPECTED_REGEX, when given, take the place of the program's
# expect-code line and of the .out file (for an input that does not exist).
set(expected_code 0)
if(DEFINED CODE)
  set(expected_code ${CODE})
else()
  file(STRINGS ${PROGRAM} code_line REGEX "^% expect-code: [0-9]+$")
  if(code_line)
    string(REGEX REPLACE "^% expect-code: " "" expected_code "${code_line}")
  endif()
endif()

execute_process(COMMAND ${SABLEX} --quiet ${PROGRAM} ${OUTPUT}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE printed)
file(REMOVE ${OUTPUT})
if(DEFINED EXPECTED_REGEX)
  string(STRIP "${printed}" stripped)
  if(NOT stripped MATCHES "${EXPECTED_REGEX}")
    message(FATAL_ERROR "${PROGRAM} printed:\n${printed}\n---- expected to match:\n${EXPECTED_REGEX}")
  endif()
else()
  file(READ ${EXPECTED} expected)
  if(NOT printed STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} printed:\n${printed}\n---- expected:\n${expected}")
  endif()
endif()
if(NOT code EQUAL expected_code)
  message(FATAL_ERROR "${PROGRAM} ended with code ${code}, expected ${expected_code}")
endif()
