list(APPEND sources SearchSyntax.cpp SearchSyntax.h)
