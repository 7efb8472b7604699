# Text logic: install location verdict and the problem-report mail.
list(APPEND sources InstallLocation.h InstallLocation.cpp SupportEmail.h SupportEmail.cpp)
