list(APPEND sources
  BuildInfo.h
  TextBreaks.h
  StoreLog.h StoreLog.cpp
  StoredInstant.h StoredInstant.cpp
  ClipItem.h ClipItem.cpp
  ClipCollection.h ClipCollection.cpp
  DatabaseError.h DatabaseError.cpp
  Statement.h Statement.cpp
  Connection.h Connection.cpp
  Transaction.h Transaction.cpp
  ClipDatabase.h ClipDatabase.cpp
  ClipStoreShared.h ClipStoreShared.cpp
  StoreObservation.h StoreObservation.cpp
  ClipStore.h ClipStore.cpp
)
