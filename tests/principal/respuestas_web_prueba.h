// Reply bodies the window tests have the local service send.
#pragma once
#include <string>

// n voicemail entries, "v0.mp3" to "v<n-1>.mp3", all from 600999001.
inline std::string entradas_buzon(int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += "<entrada><fecha>01/06/2024</fecha><hora>10:20:30</hora><duracion>00:00:42</duracion>"
             "<bytes>2048</bytes><llamante>600999001</llamante><fichero>v" +
             std::to_string(i) + ".mp3</fichero></entrada>";
    return r;
}
