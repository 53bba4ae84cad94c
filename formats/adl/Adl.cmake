# The AES31 decision-list room: its scanner and grammar are generated at build time from
# AdlScanner.l and AdlGrammar.y.
orvix_generated_parser_room(adl AdlGrammar AdlScanner)
