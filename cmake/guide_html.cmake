# Makes the User Guide: the README (IN) as an HTML page (OUT) with the cmark program (CMARK).
#   cmake -DCMARK=... -DIN=README.md -DOUT=README.html -P guide_html.cmake
execute_process(COMMAND ${CMARK} --to html ${IN} OUTPUT_VARIABLE body RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmark could not read ${IN}: ${status}")
endif()
file(WRITE ${OUT}.part "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Kvo User Guide</title>
<style>body { max-width: 50em; margin: auto; padding: 1em; font-family: sans-serif; }
img { max-width: 100%; }</style>
</head>
<body>
${body}</body>
</html>
")
file(RENAME ${OUT}.part ${OUT})
