/*
 * Builds the five shared models together on the first request and then hands out the same struct
 * of raw pointers. The pointers own nothing; the object behind them is held by a shared pointer in
 * a context value.
 */
#include "app/core/startup/shared_models.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/execution_context.h"
#include "app/engagement/bookmark_store.h"
#include "app/membership/access_model.h"
#include "app/membership/store_model.h"

#include <memory>

namespace kestro::core {

namespace {

// Owns the models; freed with its execution context (never, for the interface's).
struct ModelOwner {
    ModelOwner()
        : user(std::make_unique<account::UserModel>()),
          nodes(std::make_unique<connection::NodeController>(connection::vpnController())),
          store(std::make_unique<membership::StoreModel>()),
          access(std::make_unique<membership::AccessModel>()),
          bookmarks(std::make_unique<engagement::BookmarkStore>()) {
        // The pointers are taken in the body, when all five objects exist. Their order must follow
        // the fields of SharedModels.
        models = {user.get(), nodes.get(), store.get(), access.get(), bookmarks.get()};
    }

    std::unique_ptr<account::UserModel> user;
    std::unique_ptr<connection::NodeController> nodes;
    std::unique_ptr<membership::StoreModel> store;
    std::unique_ptr<membership::AccessModel> access;
    std::unique_ptr<engagement::BookmarkStore> bookmarks;
    SharedModels models;
};

const ContextValue<std::shared_ptr<ModelOwner>> modelOwner{nullptr};

}  // namespace

const SharedModels& sharedModels() {
    auto& owner = modelOwner.ref();
    // The slot starts out null, so only the first call builds the owner.
    if (!owner) owner = std::make_shared<ModelOwner>();
    return owner->models;
}

}  // namespace kestro::core
