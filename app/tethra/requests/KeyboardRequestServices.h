#pragma once
// The app's answers to the keyboard's sentence and word prediction requests, made over the
// process's stores, catalogue, URL session and app group when the first request comes, and
// handed to the session manager as its request bodies.

namespace orvale {

class TethraSessionManager;

void installKeyboardRequestServices(TethraSessionManager& manager);

}  // namespace orvale
