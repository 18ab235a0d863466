#pragma once
// The objects the bridge keeps from their first use for as long as it is
// loaded: the session, the text catalogue, the settings store, the tool
// catalogue and the like. A host that unloads the library gets their memory
// back. At the process's exit they stay: the host's threads may still be
// calling in while the process ends, and the other statics of the library are
// already gone by the time its finalisers run.

namespace kestrow::toolkit {

class LibraryLifetime {
 public:
  // Takes the object to be deleted when the library is unloaded, before the
  // objects held earlier; returns it.
  template <class T>
  static T* held(T* object) {
    hold(object, [](void* p) { delete static_cast<T*>(p); }, false);
    return object;
  }
  // The same for an object whose destruction may still use every other held
  // object (the session, whose windows read the catalogue and the settings to
  // the end): deleted before all of them.
  template <class T>
  static T* heldBeforeTheRest(T* object) {
    hold(object, [](void* p) { delete static_cast<T*>(p); }, true);
    return object;
  }

  // Deletes the held objects, newest first. Called once, by the library's
  // finaliser, when no request is running: on unloading (before the library's
  // other statics are destroyed) it releases them; at the process's exit
  // (after those statics) it does nothing.
  static void releaseAtUnload();

 private:
  static void hold(void* object, void (*release)(void*), bool first);
};

}  // namespace kestrow::toolkit
