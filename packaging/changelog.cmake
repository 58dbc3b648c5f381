# Reads the newest entry of CHANGELOG.md, "## [VERSION] - YYYY-MM-DD", and
# stops when it is not for the project's version. Sets MESHCVT_RELEASE_DATE
# (YYYY-MM-DD), and its parts as the packages' changelogs write them:
# MESHCVT_RELEASE_YEAR, _DAY (1 to 31), _WEEKDAY (Mon to Sun) and _MONTH
# (Jan to Dec).
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md releases REGEX "^## \\[")
list(GET releases 0 newest)
if(NOT newest MATCHES "^## \\[([0-9.]+)\\] - ([0-9]+)-([0-9]+)-([0-9]+)$")
  message(FATAL_ERROR "CHANGELOG.md: \"${newest}\" is not \"## [VERSION] - YYYY-MM-DD\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is for ${CMAKE_MATCH_1}, "
    "the project's version is ${PROJECT_VERSION}")
endif()
set(year ${CMAKE_MATCH_2})
set(month ${CMAKE_MATCH_3})
set(day ${CMAKE_MATCH_4})
set(MESHCVT_RELEASE_DATE "${year}-${month}-${day}")
set(MESHCVT_RELEASE_YEAR ${year})
math(EXPR MESHCVT_RELEASE_DAY "${day}")

# The day of the week by Zeller's congruence, January and February counted
# as months 13 and 14 of the year before.
math(EXPR m "${month}")
math(EXPR y "${year}")
if(m LESS 3)
  math(EXPR m "${m} + 12")
  math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400) % 7")
set(weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET weekdays ${weekday} MESHCVT_RELEASE_WEEKDAY)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month_index "${month} - 1")
list(GET months ${month_index} MESHCVT_RELEASE_MONTH)
