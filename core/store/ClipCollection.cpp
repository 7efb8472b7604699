/*
 * Hashes all four fields, with a flag marking whether the id is present.
 */
#include "core/store/ClipCollection.h"

size_t qHash(const ClipCollection &collection, size_t seed) noexcept
{
    seed = collection.id ? qHashMulti(seed, true, *collection.id) : qHashMulti(seed, false);
    return qHashMulti(seed, collection.name, collection.createdAt, collection.sortOrder);
}
