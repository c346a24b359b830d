# Names, titles and focus as the terminal shows them: the dialog program in tmux.
ql_test(pm_pmwin_text_term_test SOURCES ${src} DEPENDS wcnt32)
