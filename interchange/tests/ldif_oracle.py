"""Writes an address book as LDIF with python3-ldap's ldif module (base64
for values that are not plain ASCII, lines folded at 76 characters) and the
entries' values as JSON, for the LDIF reader's tests.
Usage: ldif_oracle.py <ldif file> <json file>"""

import json
import sys

import ldif

ENTRIES = [
    ("cn=Zażółć Gęślą,mail=zazolc@example.com", {
        "objectclass": ["top", "person", "organizationalPerson", "inetOrgPerson", "mozillaAbPersonAlpha", "extra"],
        "givenName": ["Zażółć"],
        "sn": ["Gęślą"],
        "cn": ["Zażółć Gęślą"],
        "mail": ["zazolc@example.com"],
        "xmozillanickname": ["Jaźń"],
        "mobile": ["+48 600 100 200"],
        "homePhone": ["22 123 45 67"],
        "mozillaHomeStreet": ["not a field we read"],
        "homePostalAddress": ["ul. Świętokrzyska 12 m. 4"],
        "mozillaHomeLocalityName": ["Łódź"],
        "mozillaHomePostalCode": ["90-001"],
        "mozillaHomeCountryName": ["Polska"],
        "title": ["Przedsiębiorstwo Wielobranżowe „Dąb” spółka z ograniczoną odpowiedzialnością"],
        "ou": ["Dział Sprzedaży"],
        "l": ["Kraków"],
        "telephoneNumber": ["12 000 00 00"],
        "description": ["Opis: z dwukropkiem"],
        "comment": ["Uwaga: telefon po 18:00, " + "bardzo długa notatka " * 8],
    }),
    ("cn=Plain Ascii", {
        "objectclass": ["top", "person"],
        "givenName": ["Plain"],
        "sn": ["Ascii"],
        "cn": ["Plain Ascii"],
        "mail": ["plain@example.com"],
        "postalCode": ["00-950"],
        "c": ["PL"],
        "comment": [" leading blank, trailing blank "],
    }),
]


def main():
    with open(sys.argv[1], "w", encoding="utf-8", newline="") as out:
        writer = ldif.LDIFWriter(out, cols=76)
        for dn, attributes in ENTRIES:
            writer.unparse(dn, {name: [value.encode("utf-8") for value in values]
                                for name, values in attributes.items()})
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        json.dump([{"dn": dn, "attributes": attributes} for dn, attributes in ENTRIES], out, ensure_ascii=False)


if __name__ == "__main__":
    main()
