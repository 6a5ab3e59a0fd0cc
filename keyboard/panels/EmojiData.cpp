#include "keyboard/panels/EmojiData.h"

#include "keyboard/panels/EmojiSearchIndex.h"

#include <array>

namespace orvale::keyboard {

namespace {

// Taken from the Unicode emoji test data (version 15.0), each in its fully-qualified form and
// from Emoji 14.0 or older, so that the English annotations name every one and the colour emoji
// font draws it. Within a list the order is the data file's, grouped as the tab presents them;
// the flags of countries and territories follow their English names in collation order.
constexpr std::array<std::string_view, 58> smileys = {
    "😀",  // 1F600 grinning face
    "😃",  // 1F603 grinning face with big eyes
    "😄",  // 1F604 grinning face with smiling eyes
    "😁",  // 1F601 beaming face with smiling eyes
    "😆",  // 1F606 grinning squinting face
    "😅",  // 1F605 grinning face with sweat
    "🤣",  // 1F923 rolling on the floor laughing
    "😂",  // 1F602 face with tears of joy
    "🙂",  // 1F642 slightly smiling face
    "🙃",  // 1F643 upside-down face
    "😉",  // 1F609 winking face
    "😊",  // 1F60A smiling face with smiling eyes
    "😇",  // 1F607 smiling face with halo
    "🥰",  // 1F970 smiling face with hearts
    "😍",  // 1F60D smiling face with heart-eyes
    "🤩",  // 1F929 star-struck
    "😘",  // 1F618 face blowing a kiss
    "😗",  // 1F617 kissing face
    "☺️",  // 263A FE0F smiling face
    "😋",  // 1F60B face savoring food
    "😛",  // 1F61B face with tongue
    "😜",  // 1F61C winking face with tongue
    "🤪",  // 1F92A zany face
    "😝",  // 1F61D squinting face with tongue
    "🤗",  // 1F917 smiling face with open hands
    "🤭",  // 1F92D face with hand over mouth
    "🤫",  // 1F92B shushing face
    "🤔",  // 1F914 thinking face
    "🤨",  // 1F928 face with raised eyebrow
    "😐",  // 1F610 neutral face
    "😑",  // 1F611 expressionless face
    "😶",  // 1F636 face without mouth
    "😏",  // 1F60F smirking face
    "😒",  // 1F612 unamused face
    "🙄",  // 1F644 face with rolling eyes
    "😬",  // 1F62C grimacing face
    "😮‍💨",  // 1F62E 200D 1F4A8 face exhaling
    "😌",  // 1F60C relieved face
    "😔",  // 1F614 pensive face
    "😪",  // 1F62A sleepy face
    "🤤",  // 1F924 drooling face
    "😴",  // 1F634 sleeping face
    "😷",  // 1F637 face with medical mask
    "🤒",  // 1F912 face with thermometer
    "🤕",  // 1F915 face with head-bandage
    "🤢",  // 1F922 nauseated face
    "🤮",  // 1F92E face vomiting
    "🤧",  // 1F927 sneezing face
    "🥵",  // 1F975 hot face
    "🥶",  // 1F976 cold face
    "🥴",  // 1F974 woozy face
    "😵",  // 1F635 face with crossed-out eyes
    "🤯",  // 1F92F exploding head
    "🤠",  // 1F920 cowboy hat face
    "🥳",  // 1F973 partying face
    "😎",  // 1F60E smiling face with sunglasses
    "🤓",  // 1F913 nerd face
    "🧐",  // 1F9D0 face with monocle
};

constexpr std::array<std::string_view, 50> people = {
    "👋",  // 1F44B waving hand
    "🤚",  // 1F91A raised back of hand
    "🖐️",  // 1F590 FE0F hand with fingers splayed
    "✋",  // 270B raised hand
    "🖖",  // 1F596 vulcan salute
    "👌",  // 1F44C OK hand
    "🤌",  // 1F90C pinched fingers
    "🤏",  // 1F90F pinching hand
    "✌️",  // 270C FE0F victory hand
    "🤞",  // 1F91E crossed fingers
    "🤟",  // 1F91F love-you gesture
    "🤘",  // 1F918 sign of the horns
    "🤙",  // 1F919 call me hand
    "👈",  // 1F448 backhand index pointing left
    "👉",  // 1F449 backhand index pointing right
    "👆",  // 1F446 backhand index pointing up
    "👇",  // 1F447 backhand index pointing down
    "☝️",  // 261D FE0F index pointing up
    "👍",  // 1F44D thumbs up
    "👎",  // 1F44E thumbs down
    "✊",  // 270A raised fist
    "👊",  // 1F44A oncoming fist
    "🤛",  // 1F91B left-facing fist
    "🤜",  // 1F91C right-facing fist
    "👏",  // 1F44F clapping hands
    "🙌",  // 1F64C raising hands
    "👐",  // 1F450 open hands
    "🤲",  // 1F932 palms up together
    "🤝",  // 1F91D handshake
    "🙏",  // 1F64F folded hands
    "💪",  // 1F4AA flexed biceps
    "🦾",  // 1F9BE mechanical arm
    "🦿",  // 1F9BF mechanical leg
    "🦵",  // 1F9B5 leg
    "🦶",  // 1F9B6 foot
    "👂",  // 1F442 ear
    "🦻",  // 1F9BB ear with hearing aid
    "👃",  // 1F443 nose
    "🧠",  // 1F9E0 brain
    "🫀",  // 1FAC0 anatomical heart
    "🫁",  // 1FAC1 lungs
    "🦷",  // 1F9B7 tooth
    "🦴",  // 1F9B4 bone
    "👀",  // 1F440 eyes
    "👁️",  // 1F441 FE0F eye
    "👅",  // 1F445 tongue
    "👄",  // 1F444 mouth
    "🫦",  // 1FAE6 biting lip
    "💋",  // 1F48B kiss mark
    "🩸",  // 1FA78 drop of blood
};

constexpr std::array<std::string_view, 50> animals = {
    "🐱",  // 1F431 cat face
    "🐶",  // 1F436 dog face
    "🐭",  // 1F42D mouse face
    "🐵",  // 1F435 monkey face
    "🦊",  // 1F98A fox
    "🦁",  // 1F981 lion
    "🐯",  // 1F42F tiger face
    "🐮",  // 1F42E cow face
    "🐷",  // 1F437 pig face
    "🐹",  // 1F439 hamster
    "🐰",  // 1F430 rabbit face
    "🐻",  // 1F43B bear
    "🐨",  // 1F428 koala
    "🐼",  // 1F43C panda
    "🐸",  // 1F438 frog
    "🐔",  // 1F414 chicken
    "🐤",  // 1F424 baby chick
    "🐦",  // 1F426 bird
    "🐧",  // 1F427 penguin
    "🦅",  // 1F985 eagle
    "🦆",  // 1F986 duck
    "🦉",  // 1F989 owl
    "🦇",  // 1F987 bat
    "🐺",  // 1F43A wolf
    "🐗",  // 1F417 boar
    "🐴",  // 1F434 horse face
    "🦄",  // 1F984 unicorn
    "🦋",  // 1F98B butterfly
    "🐛",  // 1F41B bug
    "🐜",  // 1F41C ant
    "🐝",  // 1F41D honeybee
    "🐞",  // 1F41E lady beetle
    "🦗",  // 1F997 cricket
    "🕷️",  // 1F577 FE0F spider
    "🦂",  // 1F982 scorpion
    "🐊",  // 1F40A crocodile
    "🐢",  // 1F422 turtle
    "🦎",  // 1F98E lizard
    "🐍",  // 1F40D snake
    "🦕",  // 1F995 sauropod
    "🦖",  // 1F996 T-Rex
    "🐳",  // 1F433 spouting whale
    "🐋",  // 1F40B whale
    "🐬",  // 1F42C dolphin
    "🦭",  // 1F9AD seal
    "🦈",  // 1F988 shark
    "🐙",  // 1F419 octopus
    "🐡",  // 1F421 blowfish
    "🐠",  // 1F420 tropical fish
    "🐟",  // 1F41F fish
};

constexpr std::array<std::string_view, 50> food = {
    "🍎",  // 1F34E red apple
    "🍐",  // 1F350 pear
    "🍊",  // 1F34A tangerine
    "🍇",  // 1F347 grapes
    "🍈",  // 1F348 melon
    "🍉",  // 1F349 watermelon
    "🍋",  // 1F34B lemon
    "🍌",  // 1F34C banana
    "🍍",  // 1F34D pineapple
    "🥭",  // 1F96D mango
    "🍏",  // 1F34F green apple
    "🍑",  // 1F351 peach
    "🍒",  // 1F352 cherries
    "🍓",  // 1F353 strawberry
    "🫐",  // 1FAD0 blueberries
    "🥝",  // 1F95D kiwi fruit
    "🍅",  // 1F345 tomato
    "🫒",  // 1FAD2 olive
    "🥥",  // 1F965 coconut
    "🥑",  // 1F951 avocado
    "🍆",  // 1F346 eggplant
    "🥔",  // 1F954 potato
    "🥕",  // 1F955 carrot
    "🌽",  // 1F33D ear of corn
    "🌶️",  // 1F336 FE0F hot pepper
    "🫑",  // 1FAD1 bell pepper
    "🥒",  // 1F952 cucumber
    "🥬",  // 1F96C leafy green
    "🥦",  // 1F966 broccoli
    "🧄",  // 1F9C4 garlic
    "🧅",  // 1F9C5 onion
    "🫘",  // 1FAD8 beans
    "🍞",  // 1F35E bread
    "🥐",  // 1F950 croissant
    "🥖",  // 1F956 baguette bread
    "🫓",  // 1FAD3 flatbread
    "🥨",  // 1F968 pretzel
    "🥯",  // 1F96F bagel
    "🥞",  // 1F95E pancakes
    "🧇",  // 1F9C7 waffle
    "🧀",  // 1F9C0 cheese wedge
    "🍖",  // 1F356 meat on bone
    "🍗",  // 1F357 poultry leg
    "🥩",  // 1F969 cut of meat
    "🥓",  // 1F953 bacon
    "🦴",  // 1F9B4 bone
    "🍔",  // 1F354 hamburger
    "🍟",  // 1F35F french fries
    "🍕",  // 1F355 pizza
    "🥪",  // 1F96A sandwich
};

constexpr std::array<std::string_view, 48> activities = {
    "⚽",  // 26BD soccer ball
    "🏀",  // 1F3C0 basketball
    "🏈",  // 1F3C8 american football
    "⚾",  // 26BE baseball
    "🥎",  // 1F94E softball
    "🏐",  // 1F3D0 volleyball
    "🏉",  // 1F3C9 rugby football
    "🎾",  // 1F3BE tennis
    "🥏",  // 1F94F flying disc
    "🎳",  // 1F3B3 bowling
    "🎱",  // 1F3B1 pool 8 ball
    "🏏",  // 1F3CF cricket game
    "🏑",  // 1F3D1 field hockey
    "🏒",  // 1F3D2 ice hockey
    "🥍",  // 1F94D lacrosse
    "🏓",  // 1F3D3 ping pong
    "🏸",  // 1F3F8 badminton
    "🥊",  // 1F94A boxing glove
    "🥋",  // 1F94B martial arts uniform
    "🥅",  // 1F945 goal net
    "⛳",  // 26F3 flag in hole
    "⛸️",  // 26F8 FE0F ice skate
    "🎣",  // 1F3A3 fishing pole
    "🤿",  // 1F93F diving mask
    "🎽",  // 1F3BD running shirt
    "🎿",  // 1F3BF skis
    "🛷",  // 1F6F7 sled
    "🥌",  // 1F94C curling stone
    "🤺",  // 1F93A person fencing
    "🏇",  // 1F3C7 horse racing
    "⛷️",  // 26F7 FE0F skier
    "🏂",  // 1F3C2 snowboarder
    "🏌️",  // 1F3CC FE0F person golfing
    "🏄",  // 1F3C4 person surfing
    "🚣",  // 1F6A3 person rowing boat
    "🏊",  // 1F3CA person swimming
    "⛹️",  // 26F9 FE0F person bouncing ball
    "🏋️",  // 1F3CB FE0F person lifting weights
    "🚴",  // 1F6B4 person biking
    "🚵",  // 1F6B5 person mountain biking
    "🤸",  // 1F938 person cartwheeling
    "🤼",  // 1F93C people wrestling
    "🤽",  // 1F93D person playing water polo
    "🤾",  // 1F93E person playing handball
    "🧘",  // 1F9D8 person in lotus position
    "🏎️",  // 1F3CE FE0F racing car
    "🏍️",  // 1F3CD FE0F motorcycle
    "🤹",  // 1F939 person juggling
};

constexpr std::array<std::string_view, 50> travel = {
    "🚗",  // 1F697 automobile
    "🚕",  // 1F695 taxi
    "🚙",  // 1F699 sport utility vehicle
    "🚌",  // 1F68C bus
    "🚎",  // 1F68E trolleybus
    "🚐",  // 1F690 minibus
    "🚑",  // 1F691 ambulance
    "🚒",  // 1F692 fire engine
    "🚓",  // 1F693 police car
    "🛻",  // 1F6FB pickup truck
    "🚚",  // 1F69A delivery truck
    "🚛",  // 1F69B articulated lorry
    "🚜",  // 1F69C tractor
    "🏎️",  // 1F3CE FE0F racing car
    "🏍️",  // 1F3CD FE0F motorcycle
    "🛵",  // 1F6F5 motor scooter
    "🦽",  // 1F9BD manual wheelchair
    "🦼",  // 1F9BC motorized wheelchair
    "🚲",  // 1F6B2 bicycle
    "🛴",  // 1F6F4 kick scooter
    "✈️",  // 2708 FE0F airplane
    "🛩️",  // 1F6E9 FE0F small airplane
    "🛫",  // 1F6EB airplane departure
    "🛬",  // 1F6EC airplane arrival
    "🪂",  // 1FA82 parachute
    "🚁",  // 1F681 helicopter
    "🛰️",  // 1F6F0 FE0F satellite
    "🚀",  // 1F680 rocket
    "🛸",  // 1F6F8 flying saucer
    "⛵",  // 26F5 sailboat
    "🛶",  // 1F6F6 canoe
    "🚤",  // 1F6A4 speedboat
    "🛳️",  // 1F6F3 FE0F passenger ship
    "⛴️",  // 26F4 FE0F ferry
    "🛥️",  // 1F6E5 FE0F motor boat
    "🚢",  // 1F6A2 ship
    "⚓",  // 2693 anchor
    "⛽",  // 26FD fuel pump
    "🚧",  // 1F6A7 construction
    "🚏",  // 1F68F bus stop
    "🏠",  // 1F3E0 house
    "🏡",  // 1F3E1 house with garden
    "🏢",  // 1F3E2 office building
    "🏣",  // 1F3E3 Japanese post office
    "🏥",  // 1F3E5 hospital
    "🏦",  // 1F3E6 bank
    "🏨",  // 1F3E8 hotel
    "🏫",  // 1F3EB school
    "⛪",  // 26EA church
    "🕌",  // 1F54C mosque
};

constexpr std::array<std::string_view, 50> objects = {
    "💡",  // 1F4A1 light bulb
    "🔦",  // 1F526 flashlight
    "🕯️",  // 1F56F FE0F candle
    "🏮",  // 1F3EE red paper lantern
    "🪔",  // 1FA94 diya lamp
    "💰",  // 1F4B0 money bag
    "🪙",  // 1FA99 coin
    "💴",  // 1F4B4 yen banknote
    "💵",  // 1F4B5 dollar banknote
    "💶",  // 1F4B6 euro banknote
    "💷",  // 1F4B7 pound banknote
    "💸",  // 1F4B8 money with wings
    "💳",  // 1F4B3 credit card
    "🧾",  // 1F9FE receipt
    "🔨",  // 1F528 hammer
    "🪓",  // 1FA93 axe
    "⛏️",  // 26CF FE0F pick
    "⚒️",  // 2692 FE0F hammer and pick
    "🛠️",  // 1F6E0 FE0F hammer and wrench
    "🪚",  // 1FA9A carpentry saw
    "🔧",  // 1F527 wrench
    "🪛",  // 1FA9B screwdriver
    "🔩",  // 1F529 nut and bolt
    "⚙️",  // 2699 FE0F gear
    "🧰",  // 1F9F0 toolbox
    "🧲",  // 1F9F2 magnet
    "🪜",  // 1FA9C ladder
    "⚗️",  // 2697 FE0F alembic
    "🧪",  // 1F9EA test tube
    "🧫",  // 1F9EB petri dish
    "🧬",  // 1F9EC dna
    "🔬",  // 1F52C microscope
    "🔭",  // 1F52D telescope
    "📡",  // 1F4E1 satellite antenna
    "💉",  // 1F489 syringe
    "🩸",  // 1FA78 drop of blood
    "💊",  // 1F48A pill
    "🩹",  // 1FA79 adhesive bandage
    "🩼",  // 1FA7C crutch
    "🩺",  // 1FA7A stethoscope
    "🩻",  // 1FA7B x-ray
    "🚪",  // 1F6AA door
    "🪞",  // 1FA9E mirror
    "🪟",  // 1FA9F window
    "🛏️",  // 1F6CF FE0F bed
    "🛋️",  // 1F6CB FE0F couch and lamp
    "🪑",  // 1FA91 chair
    "🚽",  // 1F6BD toilet
    "🪠",  // 1FAA0 plunger
    "🚿",  // 1F6BF shower
};

constexpr std::array<std::string_view, 51> symbols = {
    "❤️",  // 2764 FE0F red heart
    "🧡",  // 1F9E1 orange heart
    "💛",  // 1F49B yellow heart
    "💚",  // 1F49A green heart
    "💙",  // 1F499 blue heart
    "💜",  // 1F49C purple heart
    "🤎",  // 1F90E brown heart
    "🖤",  // 1F5A4 black heart
    "🤍",  // 1F90D white heart
    "💘",  // 1F498 heart with arrow
    "💝",  // 1F49D heart with ribbon
    "💖",  // 1F496 sparkling heart
    "💗",  // 1F497 growing heart
    "💓",  // 1F493 beating heart
    "💞",  // 1F49E revolving hearts
    "💕",  // 1F495 two hearts
    "❣️",  // 2763 FE0F heart exclamation
    "💔",  // 1F494 broken heart
    "✨",  // 2728 sparkles
    "💫",  // 1F4AB dizzy
    "⭐",  // 2B50 star
    "🌟",  // 1F31F glowing star
    "🌠",  // 1F320 shooting star
    "⚡",  // 26A1 high voltage
    "🔥",  // 1F525 fire
    "💥",  // 1F4A5 collision
    "💢",  // 1F4A2 anger symbol
    "💨",  // 1F4A8 dashing away
    "💧",  // 1F4A7 droplet
    "💦",  // 1F4A6 sweat droplets
    "💤",  // 1F4A4 ZZZ
    "🕳️",  // 1F573 FE0F hole
    "💯",  // 1F4AF hundred points
    "🔴",  // 1F534 red circle
    "🟠",  // 1F7E0 orange circle
    "🟡",  // 1F7E1 yellow circle
    "🟢",  // 1F7E2 green circle
    "🔵",  // 1F535 blue circle
    "🟣",  // 1F7E3 purple circle
    "🟤",  // 1F7E4 brown circle
    "⚫",  // 26AB black circle
    "⚪",  // 26AA white circle
    "🟥",  // 1F7E5 red square
    "🟧",  // 1F7E7 orange square
    "🟨",  // 1F7E8 yellow square
    "🟩",  // 1F7E9 green square
    "🟦",  // 1F7E6 blue square
    "🟪",  // 1F7EA purple square
    "🟫",  // 1F7EB brown square
    "⬛",  // 2B1B black large square
    "⬜",  // 2B1C white large square
};

constexpr std::array<std::string_view, 50> flags = {
    "🏳️",  // 1F3F3 FE0F white flag
    "🏴",  // 1F3F4 black flag
    "🏁",  // 1F3C1 chequered flag
    "🚩",  // 1F6A9 triangular flag
    "🏳️‍🌈",  // 1F3F3 FE0F 200D 1F308 rainbow flag
    "🏳️‍⚧️",  // 1F3F3 FE0F 200D 26A7 FE0F transgender flag
    "🇺🇳",  // 1F1FA 1F1F3 flag: United Nations
    "🇦🇫",  // 1F1E6 1F1EB flag: Afghanistan
    "🇦🇽",  // 1F1E6 1F1FD flag: Åland Islands
    "🇦🇱",  // 1F1E6 1F1F1 flag: Albania
    "🇩🇿",  // 1F1E9 1F1FF flag: Algeria
    "🇦🇸",  // 1F1E6 1F1F8 flag: American Samoa
    "🇦🇩",  // 1F1E6 1F1E9 flag: Andorra
    "🇦🇴",  // 1F1E6 1F1F4 flag: Angola
    "🇦🇮",  // 1F1E6 1F1EE flag: Anguilla
    "🇦🇶",  // 1F1E6 1F1F6 flag: Antarctica
    "🇦🇬",  // 1F1E6 1F1EC flag: Antigua & Barbuda
    "🇦🇷",  // 1F1E6 1F1F7 flag: Argentina
    "🇦🇲",  // 1F1E6 1F1F2 flag: Armenia
    "🇦🇼",  // 1F1E6 1F1FC flag: Aruba
    "🇦🇺",  // 1F1E6 1F1FA flag: Australia
    "🇦🇹",  // 1F1E6 1F1F9 flag: Austria
    "🇦🇿",  // 1F1E6 1F1FF flag: Azerbaijan
    "🇧🇸",  // 1F1E7 1F1F8 flag: Bahamas
    "🇧🇭",  // 1F1E7 1F1ED flag: Bahrain
    "🇧🇩",  // 1F1E7 1F1E9 flag: Bangladesh
    "🇧🇧",  // 1F1E7 1F1E7 flag: Barbados
    "🇧🇾",  // 1F1E7 1F1FE flag: Belarus
    "🇧🇪",  // 1F1E7 1F1EA flag: Belgium
    "🇧🇿",  // 1F1E7 1F1FF flag: Belize
    "🇧🇯",  // 1F1E7 1F1EF flag: Benin
    "🇧🇲",  // 1F1E7 1F1F2 flag: Bermuda
    "🇧🇹",  // 1F1E7 1F1F9 flag: Bhutan
    "🇧🇴",  // 1F1E7 1F1F4 flag: Bolivia
    "🇧🇦",  // 1F1E7 1F1E6 flag: Bosnia & Herzegovina
    "🇧🇼",  // 1F1E7 1F1FC flag: Botswana
    "🇧🇻",  // 1F1E7 1F1FB flag: Bouvet Island
    "🇧🇷",  // 1F1E7 1F1F7 flag: Brazil
    "🇮🇴",  // 1F1EE 1F1F4 flag: British Indian Ocean Territory
    "🇻🇬",  // 1F1FB 1F1EC flag: British Virgin Islands
    "🇧🇳",  // 1F1E7 1F1F3 flag: Brunei
    "🇧🇬",  // 1F1E7 1F1EC flag: Bulgaria
    "🇧🇫",  // 1F1E7 1F1EB flag: Burkina Faso
    "🇧🇮",  // 1F1E7 1F1EE flag: Burundi
    "🇰🇭",  // 1F1F0 1F1ED flag: Cambodia
    "🇨🇲",  // 1F1E8 1F1F2 flag: Cameroon
    "🇨🇦",  // 1F1E8 1F1E6 flag: Canada
    "🇨🇻",  // 1F1E8 1F1FB flag: Cape Verde
    "🇧🇶",  // 1F1E7 1F1F6 flag: Caribbean Netherlands
    "🇰🇾",  // 1F1F0 1F1FE flag: Cayman Islands
};
template <std::size_t N>
std::vector<std::string> toList(const std::array<std::string_view, N>& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

}  // namespace

std::string_view EmojiData::icon(Category category) {
  return category == Category::recent ? std::string_view("clock") : platform::rawValue(category);
}

const std::vector<std::string>& EmojiData::emojis(Category category) {
  static const std::vector<std::string> none;
  static const std::array<std::vector<std::string>, 9> lists = {
      toList(smileys), toList(people),  toList(animals), toList(food),  toList(activities),
      toList(travel),  toList(objects), toList(symbols), toList(flags)};
  if (category == Category::recent) return none;
  return lists[static_cast<std::size_t>(category) - 1];
}

const std::vector<std::string>& EmojiData::joined() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (auto c : platform::allCases<Category>()) {
      const auto& list = emojis(c);
      out.insert(out.end(), list.begin(), list.end());
    }
    return out;
  }();
  return all;
}

std::vector<std::string> EmojiData::search(std::string_view query) { return EmojiSearchIndex::shared().search(query); }

}  // namespace orvale::keyboard
