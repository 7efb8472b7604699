list(APPEND sources ImageStore.h ImageStore.cpp)
