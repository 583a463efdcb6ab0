#pragma once
// Definitions shared by the factories of one type each.

#define MOVAPI_ACCEPTS_CREATES(Factory, Atom, text)                               \
    bool Factory::accepts(FourCC type) { return matchesFourCC(text, type); }      \
    AtomPtr Factory::createAtom() { return std::make_shared<Atom>(); }

#define MOVAPI_CONTAINER_ACCEPTS_CREATES(Factory, Atom, text) MOVAPI_ACCEPTS_CREATES(Factory, Atom, text)
