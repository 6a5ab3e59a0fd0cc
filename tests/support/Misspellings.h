/*
 * Holds two constant tables that pair a typo with its correction, one for English and one for
 * Spanish, as plain data with no lookup code. Both share one element type, so the same loop can
 * run over either. An entry does not record its language, so the caller must pair each table with
 * the matching dictionary. The tables are constexpr: they need no set-up and can be read from
 * several threads at once.
 */
#pragma once
// Common misspellings and the word meant, for the tests and benchmarks of the keyboard's
// corrections: English (a third of them inflected forms: plurals, past tenses, -ing forms,
// adverbs, comparatives) and Spanish. Every typo is one the language's dictionary rejects,
// and every word meant one it accepts. None of them is in the keyboard's own table of typos:
// the table measures the text checker's guesses, not the fixed corrections.

#include <string_view>

namespace orvale::testing {

// An aggregate filled by position, so the order of the fields is part of the tables' format.
// Swapping the two views would still compile and would silently turn each pair round.
struct Misspelling {
  // A view of a string literal, which lives as long as the program, so copies of an entry may be
  // kept freely.
  std::string_view typed;
  // May hold accented letters, which take more than one byte in UTF-8: "decisión" has 8 letters
  // but 9 bytes, so size() is no letter count.
  std::string_view meant;
  // Left out of an entry it stays false: {"adress", "address"} is a base form, {"adressed",
  // "addressed", true} an inflected one.
  bool inflected = false;
};

// Base forms come first, then the flagged ones. The order is not alphabetical ("accross" follows
// "yeild"), so a search has to be linear. The distance to the word meant varies: "happyer" needs
// one letter replaced, "freind" a swap of neighbours, which plain edit distance counts as two, and
// "maintainance" two edits.
inline constexpr Misspelling kEnglishMisspellings[] = {
    {"accomodate", "accommodate"}, {"acheive", "achieve"}, {"acknowlege", "acknowledge"}, {"adress", "address"},
    {"agressive", "aggressive"}, {"apparant", "apparent"}, {"arguement", "argument"}, {"begining", "beginning"},
    {"beleive", "believe"}, {"catagory", "category"}, {"cemetary", "cemetery"},
    {"collegue", "colleague"}, {"commitee", "committee"}, {"concious", "conscious"}, {"curiousity", "curiosity"},
    {"decieve", "deceive"}, {"dissapoint", "disappoint"}, {"embarass", "embarrass"}, {"existance", "existence"},
    {"experiance", "experience"}, {"familar", "familiar"}, {"foriegn", "foreign"}, {"freind", "friend"},
    {"gaurd", "guard"}, {"harrass", "harass"}, {"independant", "independent"}, {"knowlege", "knowledge"},
    {"liason", "liaison"}, {"libary", "library"}, {"maintainance", "maintenance"}, {"millenium", "millennium"},
    {"mischievious", "mischievous"}, {"neccessary", "necessary"}, {"noticable", "noticeable"},
    {"occassion", "occasion"}, {"persistant", "persistent"}, {"posession", "possession"},
    {"questionaire", "questionnaire"}, {"reccomend", "recommend"}, {"relevent", "relevant"},
    {"religous", "religious"}, {"remeber", "remember"}, {"resistence", "resistance"},
    {"responsability", "responsibility"}, {"rythm", "rhythm"}, {"shedule", "schedule"}, {"sieze", "seize"},
    {"succesful", "successful"}, {"suprise", "surprise"}, {"tendancy", "tendency"}, {"tommorow", "tomorrow"},
    {"tounge", "tongue"}, {"unforseen", "unforeseen"}, {"wierd", "weird"}, {"wich", "which"},
    {"beautifull", "beautiful"}, {"carreer", "career"}, {"cheif", "chief"}, {"dilemna", "dilemma"},
    {"excercise", "exercise"}, {"fourty", "forty"}, {"guarentee", "guarantee"}, {"hieght", "height"},
    {"intresting", "interesting"}, {"medecine", "medicine"}, {"minature", "miniature"}, {"mispell", "misspell"},
    {"paralel", "parallel"}, {"peice", "piece"}, {"percieve", "perceive"}, {"potatoe", "potato"},
    {"restaraunt", "restaurant"}, {"speach", "speech"}, {"strenght", "strength"}, {"thier", "their"},
    {"threshhold", "threshold"}, {"vaccuum", "vacuum"}, {"vegatable", "vegetable"}, {"yeild", "yield"},
    {"accross", "across"}, {"agression", "aggression"}, {"allready", "already"}, {"begginer", "beginner"},
    {"brocolli", "broccoli"}, {"camoflage", "camouflage"}, {"concensus", "consensus"}, {"dissapear", "disappear"},
    {"occurence", "occurrence"},
    // Inflected forms.
    {"acheivements", "achievements", true}, {"accomodated", "accommodated", true}, {"activly", "actively", true},
    {"adressed", "addressed", true}, {"arguements", "arguments", true}, {"beleived", "believed", true},
    {"commited", "committed", true}, {"dissapointed", "disappointed", true}, {"embarassed", "embarrassed", true},
    {"excercises", "exercises", true}, {"experiances", "experiences", true}, {"freinds", "friends", true},
    {"happend", "happened", true}, {"harrassed", "harassed", true}, {"independantly", "independently", true},
    {"occuring", "occurring", true}, {"prefered", "preferred", true}, {"refered", "referred", true},
    {"reccomended", "recommended", true}, {"remebered", "remembered", true}, {"succesfully", "successfully", true},
    {"suprised", "surprised", true}, {"collegues", "colleagues", true}, {"neccessarily", "necessarily", true},
    {"beleives", "believes", true}, {"writting", "writing", true}, {"stoped", "stopped", true},
    {"runing", "running", true}, {"geting", "getting", true}, {"swiming", "swimming", true},
    {"studing", "studying", true}, {"familys", "families", true}, {"companys", "companies", true},
    {"potatos", "potatoes", true}, {"heros", "heroes", true}, {"tomatos", "tomatoes", true},
    {"biggist", "biggest", true}, {"happyer", "happier", true}, {"luckly", "luckily", true},
    {"basicly", "basically", true}, {"finaly", "finally", true}, {"immediatly", "immediately", true},
    {"completly", "completely", true}, {"unfortunatly", "unfortunately", true}, {"truely", "truly", true},
    {"definitly", "definitely", true},
};

// Several pairs differ by the accent alone, such as "cancion" and "canción", so a comparison that
// strips accents would see no typo there. Others combine two changes: "ocacion" needs c turned
// into s and an accent on the last o.
inline constexpr Misspelling kSpanishMisspellings[] = {
    {"exelente", "excelente"}, {"nesesito", "necesito"}, {"desision", "decisión"}, {"haver", "haber"},
    {"ubiera", "hubiera"}, {"conosco", "conozco"}, {"bamos", "vamos"}, {"enpezar", "empezar"},
    {"cancion", "canción"}, {"informasion", "información"}, {"travajo", "trabajo"}, {"grasias", "gracias"},
    {"recivir", "recibir"}, {"vienvenido", "bienvenido"}, {"tanbien", "también"}, {"ocacion", "ocasión"},
    {"pajaro", "pájaro"}, {"arbol", "árbol"}, {"quisas", "quizás"}, {"dijieron", "dijeron", true},
    {"travajamos", "trabajamos", true}, {"nesesitamos", "necesitamos", true}, {"aprendi", "aprendí", true},
};

}  // namespace orvale::testing
