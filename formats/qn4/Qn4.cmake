# The QN4 edit-list room: its scanner and grammar are generated at build time from
# Qn4Scanner.l and Qn4Grammar.y.
orvix_generated_parser_room(qn4 Qn4Grammar Qn4Scanner)
