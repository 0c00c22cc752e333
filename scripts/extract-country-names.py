#!/usr/bin/env python3
"""Writes assets/l10n/countries.json: ISO 3166-1 codes with English and Simplified Chinese
names, taken from Debian's iso-codes data (package iso-codes)."""
import gettext
import json
import pathlib
import sys

ISO_JSON = pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json")
ZH_CATALOGUE = pathlib.Path("/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo")
OUT = pathlib.Path(__file__).resolve().parent.parent / "assets" / "l10n" / "countries.json"


def main() -> int:
    entries = json.loads(ISO_JSON.read_text(encoding="utf-8"))["3166-1"]
    with ZH_CATALOGUE.open("rb") as handle:
        chinese = gettext.GNUTranslations(handle)
    countries = []
    for entry in sorted(entries, key=lambda e: e["alpha_2"]):
        english = entry.get("common_name") or entry["name"]
        countries.append({
            "code": entry["alpha_2"],
            "en": english,
            "zh_hans": chinese.gettext(english),
        })
    OUT.write_text(json.dumps(countries, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print(f"{len(countries)} countries written to {OUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
