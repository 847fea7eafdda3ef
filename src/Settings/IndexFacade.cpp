/*
 * Wraps a FileIndex, which must outlive the facade, in callbacks; the model's stay empty.
 */
#include "Settings/IndexFacade.h"

#include "Index/FileIndex.h"

namespace vf {

IndexFacade IndexFacade::of(FileIndex& index)
{
    return {
        [&index] { return index.phase(); },
        [&index] { return index.itemCount(); },
        [&index] { index.rebuild(); },
        {},
    };
}

} // namespace vf
