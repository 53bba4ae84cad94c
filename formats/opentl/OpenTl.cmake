# The OpenTL room: its scanner and grammar are generated at build time from
# OpenTlScanner.l and OpenTlGrammar.y.
orvix_generated_parser_room(opentl OpenTlGrammar OpenTlScanner)
